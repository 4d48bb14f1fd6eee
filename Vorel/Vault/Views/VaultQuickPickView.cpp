/*
 * A panel for picking a vault entry by keyboard or click. The static results() turns the vault's
 * items and the search text into the entries shown, and rebuildRows() draws them again when the
 * text or the vault changes. Keys reach handleKey() through the event filter on the search field
 * or through keyPressEvent(); clicks on rows come through the same filter. A pick ends in
 * typeSelection() or copySelection(), which emit dismissed() before they act. m_highlighted is an
 * index into results(), and m_done lets one pick or Escape through and blocks those after it.
 */
#include "Vault/Views/VaultQuickPickView.h"

#include "Core/UserDefaults.h"
#include "SessionArea/SymbolImages.h"
#include "Sessions/TerminalSession.h"
#include "Sessions/VaultPasswordTyping.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/VaultKindIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vorel {

namespace {

constexpr int panelWidth = 460;
constexpr int listMaximumHeight = 280;

// Narrower than QString::trimmed(): a line break or no-break space at either end stays part of the
// query. For " \tab " begin stops at 2 and end at 4, which leaves "ab"; text that is all blanks
// gives an empty string.
QString trimmedSpacesAndTabsOnly(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// Other kinds stay out of the picker altogether, even when a search would match their name.
bool offered(const VaultItem& item)
{
    return item.kind == VaultKind::password || item.kind == VaultKind::apiKey;
}

// An entry that was never used gets a date in 1901, so it sorts behind those with a recent use
// when the newest come first.
QDateTime usedAt(const VaultItem& item)
{
    return item.lastUsedAt.value_or(QDateTime::fromSecsSinceEpoch(std::numeric_limits<qint32>::min()));
}

// Outside text is never read as markup.
QLabel* quickPickPlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The kind's icon from the desktop's theme; text that every font has when
// the theme has none.
QLabel* kindSymbol(VaultKind kind, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const QIcon icon = vaultKindIcon(kind);
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(16, 16));
    else
        label->setText(kind == VaultKind::apiKey ? QStringLiteral("{ }") : QStringLiteral("•••"));
    return label;
}

} // namespace

// The session is held weakly: an open picker does not keep it alive, and typeSelection() checks
// whether it still exists.
VaultQuickPickView::VaultQuickPickView(VaultStore& vault, const std::shared_ptr<TerminalSession>& session,
                                       bool hideHostsFlag, QWidget* parent)
    : QFrame(parent), m_vault(vault), m_session(session), m_hideHostsFlag(hideHostsFlag)
{
    setObjectName(QStringLiteral("VaultQuickPickView"));
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 14);
    headerRow->setSpacing(8);
    const QIcon shieldIcon = SymbolImages::icon(QStringLiteral("lock.shield"), palette());
    if (!shieldIcon.isNull()) {
        auto* shield = new QLabel(header);
        shield->setPixmap(shieldIcon.pixmap(16, 16));
        // Disabled only to get the theme's dimmed look; the same is done for the other secondary
        // labels.
        shield->setEnabled(false);
        headerRow->addWidget(shield);
    }
    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("Search the vault"));
    m_search->setFrame(false);
    QFont big = m_search->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    m_search->setFont(big);
    // The field has the focus while the user types, so Up, Down, Return and Escape must be caught
    // here before it handles them.
    m_search->installEventFilter(this);
    headerRow->addWidget(m_search, 1);
    column->addWidget(header);

    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    column->addWidget(divider());

    m_empty = quickPickPlainLabel(tr("No matching entry"), this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(24, 24, 24, 24);
    m_empty->setEnabled(false);
    column->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The list scrolls once its rows need more than this height.
    m_scroll->setMaximumHeight(listMaximumHeight);
    m_list = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(6, 6, 6, 6);
    m_listLayout->setSpacing(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll);
    column->addWidget(divider());

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 8, 14, 8);
    footerRow->setSpacing(12);
    const QString copyKey = QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText);
    for (const QString& text : {tr("Return types it"), tr("%1 copies it").arg(copyKey)}) {
        QLabel* label = quickPickPlainLabel(text, footer);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        label->setEnabled(false);
        footerRow->addWidget(label);
    }
    footerRow->addStretch(1);
    column->addWidget(footer);

    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // Reset before the rebuild, because rebuildRows() ends by painting the highlight. A new
        // search thus starts at its first match.
        m_highlighted = 0;
        rebuildRows();
    });
    // The list follows the vault while the picker is open.
    connect(&m_vault, &VaultStore::itemsChanged, this, &VaultQuickPickView::rebuildRows);
    rebuildRows();
    // Giving the panel the focus puts the cursor in the search field.
    setFocusProxy(m_search);
}

VaultQuickPickView::~VaultQuickPickView() = default;

// A blank query lists the most recently used entries, up to recentLimit. Any other query keeps the
// vault's order and has no limit; it matches anywhere in the name, user name or URL, whatever the
// case.
QList<VaultItem> VaultQuickPickView::results(const QList<VaultItem>& items, const QString& query)
{
    QList<VaultItem> kept;
    for (const VaultItem& item : items)
        if (offered(item)) kept.append(item);
    const QString trimmed = trimmedSpacesAndTabsOnly(query);
    if (trimmed.isEmpty()) {
        // The sort is stable, so entries with equal dates, such as all those never used, keep the
        // vault's order.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const VaultItem& a, const VaultItem& b) { return usedAt(a) > usedAt(b); });
        if (kept.size() > recentLimit) kept.resize(recentLimit);
        return kept;
    }
    QList<VaultItem> found;
    for (const VaultItem& item : std::as_const(kept))
        if (item.name.contains(trimmed, Qt::CaseInsensitive) || item.username.contains(trimmed, Qt::CaseInsensitive)
            || item.url.contains(trimmed, Qt::CaseInsensitive))
            found.append(item);
    return found;
}

QList<VaultItem> VaultQuickPickView::results() const
{
    return results(m_vault.items(), m_search->text());
}

// Either source is enough to hide them. The setting is read at each rebuild, so a change to it
// shows the next time the rows are built.
bool VaultQuickPickView::subtitlesHidden() const
{
    return m_hideHostsFlag || UserDefaults::boolValue(QStringLiteral("vorel.hideHosts"));
}

void VaultQuickPickView::rebuildRows()
{
    // Deletion waits for the event loop, as a row may still be handling an event. Clearing m_rows
    // at once makes the event filter ignore clicks on the old rows.
    for (QWidget* row : std::as_const(m_rows)) row->deleteLater();
    m_rows.clear();
    const QList<VaultItem> rows = results();
    m_empty->setVisible(rows.isEmpty());
    m_scroll->setVisible(!rows.isEmpty());
    const bool hidden = subtitlesHidden();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const VaultItem& item = rows.at(i);
        auto* row = new QFrame(m_list);
        row->setObjectName(QStringLiteral("row"));
        // Ties the row to its index in results(); paintHighlight() and the click handling read it
        // back.
        row->setProperty("position", int(i));
        row->setCursor(Qt::PointingHandCursor);
        row->installEventFilter(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 10, 6);
        line->setSpacing(8);
        QLabel* symbol = kindSymbol(item.kind, row);
        symbol->setFixedWidth(18);
        symbol->setEnabled(false);
        line->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel* name = quickPickPlainLabel(item.name, row);
        name->setObjectName(QStringLiteral("name"));
        texts->addWidget(name);
        const QString subtitleText = item.subtitle();
        // The mask stands in only for a subtitle that has text, so an entry without one does not
        // look as if something were hidden.
        QLabel* subtitle = quickPickPlainLabel(hidden && !subtitleText.isEmpty() ? QStringLiteral("***") : subtitleText, row);
        subtitle->setObjectName(QStringLiteral("subtitle"));
        QFont small = subtitle->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        subtitle->setFont(small);
        subtitle->setEnabled(false);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        line->addSpacing(4);
        if (item.hasTOTP) {
            QLabel* badge = quickPickPlainLabel(QStringLiteral("123"), row);
            badge->setObjectName(QStringLiteral("totp"));
            badge->setToolTip(tr("Has a 2FA code"));
            badge->setEnabled(false);
            line->addWidget(badge);
        }
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    m_listLayout->addStretch(1);
    paintHighlight();
}

void VaultQuickPickView::paintHighlight()
{
    const QColor accent = palette().color(QPalette::Highlight);
    // An alpha of 56 out of 255 tints the row at about 22 percent and leaves its text readable.
    const QString fill = QStringLiteral("rgba(%1,%2,%3,56)").arg(accent.red()).arg(accent.green()).arg(accent.blue());
    for (QWidget* row : std::as_const(m_rows)) {
        const bool on = row->property("position").toInt() == m_highlighted;
        // The #row selector matters: QLabel is a QFrame too, so a plain QFrame rule would also
        // paint the labels inside the row.
        row->setStyleSheet(on ? QStringLiteral("QFrame#row { background: %1; border-radius: 6px; }").arg(fill)
                              : QStringLiteral("QFrame#row { background: transparent; }"));
    }
    // The range check covers an empty list and a highlight left beyond the end after entries went
    // away.
    if (m_highlighted >= 0 && m_highlighted < m_rows.size()) m_scroll->ensureWidgetVisible(m_rows.at(m_highlighted));
}

// Types the entry into the session, or copies its secret when the session is gone or is an RDP
// one. An index outside the current results does nothing and leaves the picker open.
void VaultQuickPickView::typeSelection(int index)
{
    const QList<VaultItem> rows = results();
    if (m_done || index < 0 || index >= rows.size()) return;
    // The entry, the session and the vault reference are taken into locals before dismissed() is
    // emitted, since a connected slot may delete the picker and its members with it.
    const VaultItem item = rows.at(index);
    const std::shared_ptr<TerminalSession> session = m_session.lock();
    m_done = true;
    VaultStore& vault = m_vault;
    // Closed before the reveal: the prompt and the typing come after.
    Q_EMIT dismissed();
    if (session && session->kind() != TerminalSession::Kind::rdp)
        VaultPasswordTyping::type(vault, item, session, nullptr, {}, false);
    else
        vault.copySecret(item);
}

// Copies whatever the session is; the checks and the order of steps match typeSelection().
void VaultQuickPickView::copySelection(int index)
{
    const QList<VaultItem> rows = results();
    if (m_done || index < 0 || index >= rows.size()) return;
    const VaultItem item = rows.at(index);
    m_done = true;
    VaultStore& vault = m_vault;
    Q_EMIT dismissed();
    vault.copySecret(item);
}

// Stops at the first row instead of wrapping. The upper bound matters after the list shrinks: with
// the highlight at 4 and two rows left, 3 is cut to 1.
void VaultQuickPickView::moveUp()
{
    const qsizetype count = results().size();
    if (count == 0) return;
    m_highlighted = int(std::min<qsizetype>(count - 1, std::max(0, m_highlighted - 1)));
    paintHighlight();
}

// Stops at the last row: with three rows and the highlight at 2, the next value 3 is cut back to
// 2.
void VaultQuickPickView::moveDown()
{
    const qsizetype count = results().size();
    if (count == 0) return;
    m_highlighted = int(std::min<qsizetype>(count - 1, std::max(0, m_highlighted + 1)));
    paintHighlight();
}

// Returns true when the key was used up. False hands it on, so letters and editing shortcuts still
// reach the search field.
bool VaultQuickPickView::handleKey(QKeyEvent* event)
{
    // Enter on the numeric keypad carries KeypadModifier, which would fail the exact comparisons
    // below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && modifiers == Qt::ControlModifier) {
        copySelection(m_highlighted);
        return true;
    }
    if (enter && modifiers == Qt::NoModifier) {
        typeSelection(m_highlighted);
        return true;
    }
    if (modifiers != Qt::NoModifier) return false;
    switch (event->key()) {
    case Qt::Key_Up: moveUp(); return true;
    case Qt::Key_Down: moveDown(); return true;
    case Qt::Key_Escape:
        // Escape after a pick is still swallowed but does not emit dismissed() a second time.
        if (!m_done) {
            m_done = true;
            Q_EMIT dismissed();
        }
        return true;
    default: return false;
    }
}

bool VaultQuickPickView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    // Picks on release of the left button, and only for a widget still in m_rows; other events go
    // on to the base class.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        if (auto* row = qobject_cast<QWidget*>(watched); row && m_rows.contains(row)) {
            typeSelection(row->property("position").toInt());
            return true;
        }
    return QFrame::eventFilter(watched, event);
}

// Serves keys that arrive at the panel itself, so they act as they do in the search field.
void VaultQuickPickView::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event)) QFrame::keyPressEvent(event);
}

} // namespace vorel

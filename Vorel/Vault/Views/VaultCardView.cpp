/*
 * Builds and drives one vault entry's card from its own copy of the entry, which setItem replaces.
 * buildLayout makes the widgets once; refresh then writes the entry, its usage count and its
 * badges into them whenever the entry, the connections or the hiding of addresses change.
 * Selection lives outside the card, in the app state and the shared multiple selection, so a
 * change there needs just a repaint. Mouse events are sorted into click, double click, drag and
 * menu. Work that waits for the keyring holds the app state weakly and not the card.
 */
#include "Vault/Views/VaultCardView.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/MenuText.h"
#include "Sessions/VaultPasswordTyping.h"
#include "Sidebar/SidebarState.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"
#include "Vault/VaultUsage.h"
#include "Vault/Views/TOTPBadge.h"
#include "Vault/Views/VaultLineLabel.h"
#include "Vault/Views/VaultSelection.h"
#include "Vault/Views/VaultSymbols.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

QColor cardWithAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(VaultSymbols::icon(symbol).pixmap(size, size));
    return label;
}

// Used by the menu, which leaves the action out, and by typeIntoTerminal, which then does nothing,
// so both agree on the kinds that can be typed.
bool offersTyping(VaultKind kind)
{
    return kind == VaultKind::password || kind == VaultKind::apiKey;
}

} // namespace

// buildLayout has to run before refresh, which writes through the label pointers without testing
// them. The connections have the card as receiver, so Qt drops them when the card is destroyed.
// The card doesn't listen to the vault store: a changed entry reaches it through setItem.
VaultCardView::VaultCardView(VaultStore& vault, AppState& state, ConnectionStore& connections, const VaultItem& item,
                             VaultSelection& selection, std::function<void(const VaultItem&)> onEdit, QWidget* parent)
    : QFrame(parent)
    , m_vault(vault)
    , m_state(state)
    , m_connections(connections)
    , m_item(item)
    , m_selection(selection)
    , m_onEdit(std::move(onEdit))
{
    setObjectName(QStringLiteral("VaultCard"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    buildLayout();
    refresh();
    connect(&m_selection, &VaultSelection::changed, this, qOverload<>(&QWidget::update));
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::selectedVaultItemId) update();
        // Hiding addresses changes the subtitle's text and not just the painting, so this needs
        // the full refresh.
        if (field == AppState::Field::hideHosts) refresh();
    });
    connect(&m_connections, &ConnectionStore::connectionsChanged, this, &VaultCardView::refresh);
}

VaultCardView::~VaultCardView() = default;

// Runs once. refresh relies on two things set up here: the card's layout is a QHBoxLayout, and the
// usage icon can be found by its object name.
void VaultCardView::buildLayout()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(12);

    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(30, 30);
    m_symbol->setAlignment(Qt::AlignCenter);
    m_symbol->setObjectName(QStringLiteral("kindSymbol"));
    // HexArgb keeps the alpha in the color's name; the default form would drop it and give a solid
    // highlight.
    m_symbol->setStyleSheet(QStringLiteral("QLabel#kindSymbol { border-radius: 8px; background: %1; }")
                                .arg(cardWithAlpha(palette().color(QPalette::Highlight), 0.12).name(QColor::HexArgb)));
    row->addWidget(m_symbol);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    m_name = new VaultLineLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    text->addWidget(m_name);
    auto* subtitleRow = new QHBoxLayout;
    subtitleRow->setSpacing(6);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_subtitle = new VaultLineLabel(this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(caption);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitleRow->addWidget(m_subtitle, 1);
    m_usage = new QLabel(this);
    m_usage->setObjectName(QStringLiteral("usage"));
    m_usage->setTextFormat(Qt::PlainText);
    m_usage->setFont(caption);
    m_usage->setForegroundRole(QPalette::PlaceholderText);
    auto* usageIcon = symbolLabel(QStringLiteral("link"), 12, this);
    usageIcon->setObjectName(QStringLiteral("usageSymbol"));
    subtitleRow->addWidget(usageIcon);
    subtitleRow->addWidget(m_usage);
    text->addLayout(subtitleRow);
    row->addLayout(text, 1);
    row->addSpacing(8);

    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("badge"));
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setFont(caption);
    row->addWidget(m_badge);

    m_copy = new QToolButton(this);
    m_copy->setObjectName(QStringLiteral("copy"));
    m_copy->setAutoRaise(true);
    m_copy->setIcon(VaultSymbols::icon(QStringLiteral("doc.on.doc")));
    m_copy->setToolTip(tr("Copy"));
    m_copy->hide();
    connect(m_copy, &QToolButton::clicked, this, &VaultCardView::copySecret);
    row->addWidget(m_copy);
}

void VaultCardView::setItem(const VaultItem& item)
{
    if (item == m_item) return;
    m_item = item;
    refresh();
}

// Can run any number of times, since the widgets are reused; the one-time code badge alone is made
// or removed here. The age and rotation badges are worked out for the moment of the call.
void VaultCardView::refresh()
{
    m_symbol->setPixmap(VaultSymbols::icon(VaultSymbols::kindSymbol(m_item.kind)).pixmap(15, 15));
    m_name->setFullText(m_item.name);
    const QString subtitle = m_item.subtitle();
    // An empty subtitle stays empty, because asterisks would suggest an address that doesn't
    // exist.
    m_subtitle->setFullText(SidebarState::addressesHidden() && !subtitle.isEmpty() ? QStringLiteral("***") : subtitle);

    const qsizetype count = users().size();
    m_usage->setText(QLocale().toString(count));
    m_usage->setVisible(count > 0);
    if (auto* icon = findChild<QLabel*>(QStringLiteral("usageSymbol"))) icon->setVisible(count > 0);

    // The one-time code's badge sits before the rotation badge.
    if (m_item.hasTOTP && !m_totp) {
        m_totp = new TOTPBadge(m_vault, m_item, this);
        // The row holds symbol, texts, spacing, badge and copy button at 0 to 4, so the code goes
        // in at 3 and moves the badge to 4.
        static_cast<QHBoxLayout*>(layout())->insertWidget(layout()->indexOf(m_badge), m_totp);
    } else if (!m_item.hasTOTP && m_totp) {
        // Hidden at once because deleteLater waits for the event loop. With the pointer cleared, a
        // refresh before the deletion can already make a new badge.
        m_totp->hide();
        m_totp->deleteLater();
        m_totp = nullptr;
    } else if (m_totp) {
        m_totp->setItem(m_item);
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    switch (badge(m_item, now)) {
    case Badge::rotate:
        m_badge->setText(tr("Rotate"));
        m_badge->setStyleSheet(QStringLiteral("color: #e8871e;"));
        m_badge->show();
        break;
    case Badge::age:
        m_badge->setText(ageText(m_item.daysSinceUpdate(now).value_or(0)));
        // Removes the orange that an earlier rotate badge may have left; a style sheet color would
        // win over the palette role set next.
        m_badge->setStyleSheet(QString());
        m_badge->setForegroundRole(QPalette::PlaceholderText);
        m_badge->show();
        break;
    case Badge::none: m_badge->hide(); break;
    }
    update();
}

QList<SSHConnection> VaultCardView::users() const
{
    return connectionsUsingVaultItem(m_item.id, m_connections.connections());
}

bool VaultCardView::isSelected() const
{
    return m_state.selectedVaultItemId() == m_item.id || m_selection.contains(m_item.id);
}

// With A and B selected, a move from A's card takes both, while one from C's card takes C alone.
QSet<QUuid> VaultCardView::actionTargets() const
{
    if (m_selection.contains(m_item.id)) return m_selection.ids();
    return {m_item.id};
}

// The rotation interval is tested first, so it wins over plain age. With an interval of 90, day 89
// gives none and day 90 gives rotate; with 365, day 200 gives age. An interval below 1 counts as
// not set, and an entry without a day count gets no badge.
VaultCardView::Badge VaultCardView::badge(const VaultItem& item, const QDateTime& now)
{
    const std::optional<qint64> days = item.daysSinceUpdate(now);
    if (!days) return Badge::none;
    if (item.rotationDays && *item.rotationDays >= 1 && *days >= *item.rotationDays) return Badge::rotate;
    return *days >= 180 ? Badge::age : Badge::none;
}

// Integer division rounds down: 180 days give 6 months, 719 give 23, and 1095 give 3 years.
QString VaultCardView::ageText(qint64 days)
{
    if (days < 720) return tr("%1 months old").arg(QLocale().toString(days / 30));
    return tr("%1 years old").arg(QLocale().toString(days / 365));
}

// The titles go in as one joined argument, so a "%1" inside a title isn't taken for a placeholder.
QString VaultCardView::deleteMessage(const QList<SSHConnection>& users)
{
    if (users.isEmpty()) return tr("This removes the entry and its secret from your keyring. This can't be undone.");
    QStringList titles;
    for (const SSHConnection& connection : users) titles.append(connection.displayTitle());
    return tr("This entry is used by %1. Those connections will fail to sign in until you give them a new password "
              "or key. This can't be undone.")
        .arg(titles.join(QStringLiteral(", ")));
}

// Depth 2 and a last level "Web" give six spaces and "Web". A negative depth counts as 0, and a
// path that splits into no levels is shown as it is.
QString VaultCardView::groupTitle(const QString& path, int depth)
{
    const QStringList levels = splitGroupPath(path);
    return QStringLiteral("   ").repeated(qMax(depth, 0)) + (levels.isEmpty() ? path : levels.last());
}

// Each kind of click clears the other kind of selection. After a plain click on A, a Ctrl-click on
// B leaves B alone in the multiple selection; A isn't carried over.
void VaultCardView::handleClick(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        m_selection.toggle(m_item.id);
        m_state.setSelectedVaultItemId(std::nullopt);
        return;
    }
    m_selection.clear();
    m_state.setSelectedVaultItemId(m_item.id);
}

void VaultCardView::tellFailure(const QString& message) const
{
    if (!message.isEmpty()) m_state.showToast(message, 4.0);
}

void VaultCardView::copySecret()
{
    QPointer<AppState> state(&m_state);
    m_vault.copySecret(m_item, &m_vault, [state](const VaultRevealResult& result) {
        if (state && result.failed()) state->showToast(result.message, 4.0);
    });
}

// Checks kind and session again although the menu did, because the session may have closed or
// changed while the menu was open.
void VaultCardView::typeIntoTerminal()
{
    // The session selected now, not whichever is selected once the user has
    // authenticated; held weakly until then.
    const auto session = m_state.selectedSession();
    if (!session || session->kind() == TerminalSession::Kind::rdp || !offersTyping(m_item.kind)) return;
    QPointer<AppState> state(&m_state);
    VaultPasswordTyping::type(m_vault, m_item, session, &m_vault,
                              [state](const VaultRevealResult& result, bool) {
                                  if (state && result.failed()) state->showToast(result.message, 4.0);
                              });
}

// The targets are collected before the first move, so a change to the selection during the moves
// doesn't alter which entries are taken.
void VaultCardView::moveToGroup(const QString& path)
{
    for (const QUuid& id : actionTargets()) m_vault.moveItem(id, path);
    m_selection.clear();
}

// A second request while the box is open returns that box. The box deletes itself on closing,
// which sets the QPointer to null and lets the next request build a new one.
QMessageBox* VaultCardView::openDeleteConfirmation()
{
    if (m_deleteConfirmation) return m_deleteConfirmation;
    const QString title = tr("Delete “%1”?").arg(m_item.name);
    auto* box = new QMessageBox(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("VaultDeleteConfirmation"));
    // The box is created without text and gets it after the format is plain, so tags in an entry's
    // name are shown as typed.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(deleteMessage(users()));
    // Names of entries and connections are never read as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so a bare Return doesn't delete.
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    connect(remove, &QPushButton::clicked, this, &VaultCardView::confirmDelete);
    m_deleteConfirmation = box;
    box->open();
    return box;
}

// Clears the selected entry first, so the app state doesn't keep an id whose entry is about to go.
void VaultCardView::confirmDelete()
{
    if (isSelected()) m_state.setSelectedVaultItemId(std::nullopt);
    QPointer<AppState> state(&m_state);
    // The store answers after the keyring; the card may be gone by then.
    m_vault.deleteItem(m_item.id, &m_vault, [state](const VaultDeleteReport& report) {
        if (state && !report.allDeleted()) state->showToast(report.message, 6.0);
    });
}

void VaultCardView::fillGroupMenu(QMenu& menu)
{
    for (const VaultStore::Group& group : m_vault.allGroups()) {
        QAction* action = menu.addAction(QString());
        // Group names are shown as typed: no "&" becomes a shortcut.
        action->setText(plainMenuText(groupTitle(group.path, group.depth)));
        // The path is captured by value: the group is a loop reference, long gone when the action
        // fires.
        connect(action, &QAction::triggered, this, [this, path = group.path] { moveToGroup(path); });
    }
}

// With two or more targets the move is the sole offer, since the other actions work on this card's
// entry alone. A multiple selection of just this entry still gets the full menu. The actions have
// the card as receiver, so they do nothing once it is gone.
std::unique_ptr<QMenu> VaultCardView::contextMenu()
{
    auto menu = std::make_unique<QMenu>();
    const QSet<QUuid> targets = actionTargets();
    if (targets.size() >= 2) {
        fillGroupMenu(*menu->addMenu(tr("Move %1 Items to Group").arg(QLocale().toString(targets.size()))));
        return menu;
    }
    if (offersTyping(m_item.kind)) {
        QAction* type = menu->addAction(tr("Type into Terminal"), this, &VaultCardView::typeIntoTerminal);
        const auto session = m_state.selectedSession();
        type->setEnabled(session && session->kind() != TerminalSession::Kind::rdp);
    }
    menu->addAction(tr("Copy"), this, &VaultCardView::copySecret);
    fillGroupMenu(*menu->addMenu(tr("Move to Group")));
    menu->addSeparator();
    menu->addAction(tr("Edit"), this, [this] {
        if (m_onEdit) m_onEdit(m_item);
    });
    menu->addAction(tr("Delete"), this, &VaultCardView::openDeleteConfirmation);
    return menu;
}

void VaultCardView::setHovering(bool hovering)
{
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_copy->setVisible(hovering);
    update();
}

void VaultCardView::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    setHovering(true);
}

void VaultCardView::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    setHovering(false);
}

// Notes where the press began; a move or the release decides later whether it was a drag or a
// click. QWidget's own handler would ignore the press and let it go on to the parent.
void VaultCardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    m_pressAt = event->position().toPoint();
    m_dragged = false;
}

// Mouse tracking is on, so moves also arrive with no button down and are passed on. With a start
// distance of 10, 6 across and 4 down start a drag, while 5 and 4 don't.
void VaultCardView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton) || m_dragged) return QFrame::mouseMoveEvent(event);
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    m_dragged = true;
    startDrag();
}

// Letting go outside the card cancels the click. After a drag m_pressAt is already empty, so that
// release isn't a click either.
void VaultCardView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) return QFrame::mouseReleaseEvent(event);
    m_pressAt.reset();
    if (!m_dragged && rect().contains(event->position().toPoint())) handleClick(event->modifiers());
}

// The first click has already selected the entry. The second press arrives here and sets no
// m_pressAt, so the release after it doesn't click again.
void VaultCardView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QFrame::mouseDoubleClickEvent(event);
    copySecret();
}

// popup() returns at once, so the menu must outlive this call; from here it deletes itself on
// closing.
void VaultCardView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void VaultCardView::startDrag()
{
    // The drag runs from the event loop, not inside this card's mouse event:
    // a drop on a group may move the entry out of the list, and the browser
    // then removes this card while the drag is still going on.
    const QString text = m_item.id.toString(QUuid::WithoutBraces).toUpper();
    const QPixmap image = grab();
    // The press position is in the card's coordinates, as is the grabbed image, so the pointer
    // keeps its place on the picture.
    const QPoint hotSpot = m_pressAt.value_or(QPoint());
    m_pressAt.reset();
    QMetaObject::invokeMethod(
        qApp,
        [text, image, hotSpot] {
            // The application is the drag's source because the card may be deleted during exec();
            // for the same reason the lambda captures values and not the card.
            auto* drag = new QDrag(qApp);
            auto* data = new QMimeData;
            data->setText(text);
            drag->setMimeData(data);
            drag->setPixmap(image);
            drag->setHotSpot(hotSpot);
            drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        },
        Qt::QueuedConnection);
}

// Selection wins over hovering. The children paint after their parent, so the translucent fill
// lies beneath the texts.
void VaultCardView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QColor fill;
    if (isSelected()) fill = cardWithAlpha(palette().color(QPalette::Highlight), 0.16);
    else fill = cardWithAlpha(palette().color(QPalette::WindowText), m_hovering ? 0.05 : 0.02);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, fill);
}

} // namespace vorel

/*
 * Builds the switcher's rows from the state and the store, ranks them against the typed text and
 * redraws them when the text, the highlight or one of the sources changes. No list is cached:
 * drawing, Return, Down and a click each compute items() afresh, so a row index only means
 * something against the list of that moment. Closing is a request to the central state through
 * setShowQuickSwitcher(false); the view does not hide itself. The key filter on the application
 * goes in with showEvent and comes out with hideEvent or the destructor.
 */
#include "MainWindow/QuickSwitcherView.h"

#include "Core/ConnectionStore.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "SessionArea/SymbolImages.h"
#include "Sidebar/SidebarState.h"
#include "State/AppState.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace vorel {

namespace {

QString canonicalId(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The names returned here are the ones showIcon() tells apart, so a new name needs a branch there
// as well.
QString sessionIcon(TerminalSession::Kind kind)
{
    switch (kind) {
    case TerminalSession::Kind::rdp: return QStringLiteral("display");
    case TerminalSession::Kind::serial: return QStringLiteral("cable.connector");
    default: return QStringLiteral("terminal");
    }
}

QString connectionIcon(ConnectionProtocol proto)
{
    switch (proto) {
    case ConnectionProtocol::rdp: return QStringLiteral("display");
    case ConnectionProtocol::serial: return QStringLiteral("cable.connector");
    default: return QStringLiteral("terminal");
    }
}

// The row's small symbol: the screen is a drawing of our own, the others
// are characters every installed font family has.
void showIcon(QLabel& label, const QString& icon)
{
    if (icon == QLatin1String("display")) {
        SymbolImages::show(label, SymbolImages::display(), icon);
        return;
    }
    // Any name other than the two tested here gets the terminal prompt, so an unknown symbol still
    // leaves a visible mark.
    label.setText(icon == QLatin1String("cable.connector") ? QStringLiteral("⌁") : QStringLiteral(">_"));
}

// The user-perceived characters of a text, compared in canonical form.
QStringList graphemes(const QString& text)
{
    // Composing first makes an "e" followed by a combining acute accent equal to the single
    // character "é"; without it the two spellings would not match in score().
    const QString canonical = text.normalized(QString::NormalizationForm_C);
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, canonical);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out << canonical.mid(start, end - start);
        start = end;
    }
    return out;
}

// One entry of the list. Its colours and return mark are fixed in the constructor, so moving the
// highlight means building new rows, not updating these.
class Row : public QWidget {
public:
    Row(const QuickSwitcherView::Item& item, bool highlighted, const QString& subtitle, std::function<void()> run,
        QWidget* parent)
        : QWidget(parent)
        , m_run(std::move(run))
    {
        setObjectName(QStringLiteral("QuickSwitcherRow"));
        setAutoFillBackground(highlighted);
        QPalette colours = palette();
        if (highlighted) {
            colours.setColor(QPalette::Window, colours.color(QPalette::Highlight));
            colours.setColor(QPalette::WindowText, Qt::white);
            setPalette(colours);
        }
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14, 7, 14, 7);
        line->setSpacing(10);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("QuickSwitcherRowIcon"));
        icon->setFixedWidth(18);
        showIcon(*icon, item.icon);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = new QLabel(item.titleMasked, this);
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        auto* second = new QLabel(subtitle, this);
        second->setTextFormat(Qt::PlainText);
        QFont small = second->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        second->setFont(small);
        // The placeholder role would override the white WindowText set above, so the second line
        // is dimmed only on a row that is not highlighted.
        if (!highlighted) second->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(second);
        line->addLayout(texts, 1);
        if (highlighted) line->addWidget(new QLabel(QStringLiteral("↩"), this));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        auto run = m_run; // running may delete this row
        run();
    }

private:
    std::function<void()> m_run;
};

} // namespace

QuickSwitcherView::QuickSwitcherView(AppState& state, ConnectionStore& connections, QWidget* parent)
    : QFrame(parent)
    , m_state(&state)
    , m_connections(connections)
{
    setObjectName(QStringLiteral("QuickSwitcherView"));
    setFixedWidth(520);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(14, 14, 14, 14);
    searchRow->setSpacing(8);
    auto* glass = new QLabel(this);
    glass->setObjectName(QStringLiteral("QuickSwitcherGlass"));
    glass->setForegroundRole(QPalette::PlaceholderText);
    SymbolImages::show(*glass, SymbolImages::magnifyingGlass(), QStringLiteral("magnifyingglass"));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(this);
    m_search->setFrame(false);
    m_search->setPlaceholderText(tr("Jump to connection or session…"));
    QFont large = m_search->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    m_search->setFont(large);
    searchRow->addWidget(m_search, 1);
    stack->addLayout(searchRow);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    stack->addWidget(divider);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(320);
    m_list = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(m_list);
    stack->addWidget(m_scroll);

    // New text starts again at the best match. The index is set directly because setHighlighted(0)
    // returns early when the highlight is already 0, which would leave the rows of the old query
    // on show.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_highlighted = 0;
        rebuild();
    });
    connect(m_search, &QLineEdit::returnPressed, this, &QuickSwitcherView::runHighlighted);
    // The list follows sessions and connections that change while it shows.
    connect(&state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::sessions || field == AppState::Field::hideHosts) rebuild();
    });
    connect(&connections, &ConnectionStore::connectionsChanged, this, &QuickSwitcherView::rebuild);
    // Fills the list at once, so the view already has its content when the overlay measures it
    // with adjustSize().
    rebuild();
}

QuickSwitcherView::~QuickSwitcherView()
{
    // When the base class destructor hides a view that is still visible, this class's hideEvent
    // can no longer be reached, so the filter has to come off here. After an ordinary hide this
    // does nothing.
    removeFilter();
}

// The order made here, sessions first, is what the user sees for an empty query and what decides
// between equal scores in filtered(). The actions hold a guarded state pointer, so one that
// outlives the state does nothing.
QList<QuickSwitcherView::Item> QuickSwitcherView::allItems(AppState& state, ConnectionStore& connections)
{
    QList<Item> rows;
    QPointer<AppState> weak(&state);
    for (const auto& session : state.sessions()) {
        const QUuid id = session->id();
        // The action keeps the id and looks the session up when it runs, so a row does not keep a
        // session alive, and an id that is no longer found is ignored.
        rows.push_back({QStringLiteral("s-") + canonicalId(id), session->effectiveTitle(), session->displayTitle(),
            tr("open session"), sessionIcon(session->kind()), [weak, id] {
                if (!weak) return;
                if (auto s = weak->sessionWithId(id)) weak->focusSession(*s);
            }});
    }
    for (const SSHConnection& connection : connections.connections()) {
        // The connection is captured by value, so the action stays valid if the store's list
        // changes after the row was made.
        rows.push_back({QStringLiteral("c-") + canonicalId(connection.id), connection.title(),
            connection.displayTitle(), connection.endpointSummary(), connectionIcon(connection.proto),
            [weak, connection] {
                if (weak) weak->openOrFocus(connection);
            }});
    }
    return rows;
}

// Compares case-sensitively and as given: filtered() has already put both texts in lower case and
// trimmed the query. An empty query would count as a prefix of everything.
int QuickSwitcherView::score(const QString& haystack, const QString& query)
{
    if (haystack.startsWith(query)) return 0;
    if (haystack.contains(query)) return 1;
    const QStringList wanted = graphemes(query);
    qsizetype next = 0;
    for (const QString& character : graphemes(haystack)) {
        if (next < wanted.size() && character == wanted[next]) ++next;
    }
    return next == wanted.size() ? 2 : -1;
}

QList<QuickSwitcherView::Item> QuickSwitcherView::filtered(const QList<Item>& items, const QString& query)
{
    const QString q = trimmedSpacesAndTabs(query).toLower();
    if (q.isEmpty()) return items;
    QList<std::pair<int, Item>> scored;
    for (const Item& item : items) {
        const int s = score((item.title + u' ' + item.subtitle).toLower(), q);
        if (s >= 0) scored.push_back({s, item});
    }
    // Only the scores are compared, so stability is what keeps the incoming order among equals: A,
    // B, C, D with scores 1, 0, 1, 2 come out as B, A, C, D.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Item> out;
    for (const auto& [s, item] : scored) out.push_back(item);
    return out;
}

QList<QuickSwitcherView::Item> QuickSwitcherView::items() const
{
    // Once the state is gone there are no rows, and the callers then stop at their empty or range
    // checks.
    if (!m_state) return {};
    return filtered(allItems(*m_state, m_connections), m_search->text());
}

void QuickSwitcherView::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // closing stretch has no widget, and the loop ends when the layout returns null.
    while (QLayoutItem* old = m_rows->takeAt(0)) {
        // Deferred, because a rebuild can be set off by an action started from a row's own mouse
        // handler, which is then still running.
        if (QWidget* widget = old->widget()) widget->deleteLater();
        delete old;
    }
    const QList<Item> rows = items();
    const bool hidden = SidebarState::addressesHidden();
    if (rows.isEmpty()) {
        auto* none = new QLabel(tr("No matches"), m_list);
        none->setObjectName(QStringLiteral("QuickSwitcherNoMatches"));
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setContentsMargins(16, 16, 16, 16);
        m_rows->addWidget(none);
    }
    for (int i = 0; i < rows.size(); ++i) {
        const Item& item = rows[i];
        // Masking happens only while drawing; the item keeps its real subtitle for matching. An
        // empty subtitle stays empty instead of turning into stars.
        const QString subtitle = hidden && !item.subtitle.isEmpty() ? QStringLiteral("***") : item.subtitle;
        // The row hands back its index, not its action; runRow() looks the index up in a fresh
        // list and checks its range.
        m_rows->addWidget(new Row(item, i == m_highlighted, subtitle, [this, i] { runRow(i); }, m_list));
    }
    m_rows->addStretch(1);
    // The highlight can lie past the end after the list has shrunk. The stretch counts as an item:
    // with 3 rows count() is 4, so a highlight of 3 passes this test, finds an item without a
    // widget and scrolls nowhere.
    if (m_highlighted < m_rows->count())
        if (QWidget* row = m_rows->itemAt(m_highlighted)->widget()) m_scroll->ensureWidgetVisible(row, 0, 0);
}

// Does not check the range; the Up and Down handling clamps the index before calling. The early
// return spares a rebuild when a key is held at either end of the list.
void QuickSwitcherView::setHighlighted(int index)
{
    if (index == m_highlighted) return;
    m_highlighted = index;
    rebuild();
}

void QuickSwitcherView::runRow(int index)
{
    const QList<Item> rows = items();
    if (index < 0 || index >= rows.size()) return;
    // The action and the state pointer are copied to locals because the action may change the
    // state, which can rebuild the list or take the view away. Nothing after action() touches a
    // member, and m_chose is set before it for the same reason.
    const auto action = rows[index].action;
    QPointer<AppState> state = m_state;
    m_chose = true;
    action();
    if (state) state->setShowQuickSwitcher(false);
}

void QuickSwitcherView::runHighlighted()
{
    const QList<Item> rows = items();
    if (rows.isEmpty()) return;
    // Clamps a highlight left over from a longer list: with 3 rows and a highlight of 4, the last
    // row, index 2, is run.
    runRow(std::min<int>(int(rows.size()) - 1, m_highlighted));
}

void QuickSwitcherView::close()
{
    if (m_state) m_state->setShowQuickSwitcher(false);
}

bool QuickSwitcherView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    if (code != Qt::Key_Up && code != Qt::Key_Down && code != Qt::Key_Escape) return false;
    // The keypad flag is let through because macOS sets it on ordinary arrow keys. With any other
    // modifier, such as Shift+Up, the key goes on to whoever has the focus.
    if (key->modifiers() & ~(Qt::KeypadModifier)) return false;
    // Nothing else sees these keys while the switcher shows: the first
    // object a press reaches (the window, else the focused widget) is the
    // only one, since the filter consumes it there.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override tells Qt that the key is wanted as a plain press, so no shortcut
        // bound to it fires; the KeyPress that follows is handled below.
        event->accept();
        return true;
    }
    if (code == Qt::Key_Up) setHighlighted(std::max(0, m_highlighted - 1));
    // With 3 rows and the highlight on 2 this gives min(2, 3) = 2, so the highlight stops at the
    // end and does not wrap. With no rows the inner max turns -1 into 0.
    if (code == Qt::Key_Down) setHighlighted(std::min(std::max(int(items().size()) - 1, 0), m_highlighted + 1));
    if (code == Qt::Key_Escape) close();
    return true;
}

void QuickSwitcherView::installFilter()
{
    // The flag pairs each install with one removal, so repeated show or hide events change
    // nothing.
    if (m_filtering) return;
    qApp->installEventFilter(this);
    m_filtering = true;
}

void QuickSwitcherView::removeFilter()
{
    if (!m_filtering) return;
    qApp->removeEventFilter(this);
    m_filtering = false;
}

void QuickSwitcherView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    m_search->setFocus(Qt::OtherFocusReason);
    installFilter();
}

void QuickSwitcherView::hideEvent(QHideEvent* event)
{
    removeFilter();
    QFrame::hideEvent(event);
}

QuickSwitcherOverlay::QuickSwitcherOverlay(AppState& state, ConnectionStore& connections, QWidget* window)
    : QWidget(window)
    , m_state(state)
    , m_switcher(new QuickSwitcherView(state, connections, this))
{
    setObjectName(QStringLiteral("QuickSwitcherOverlay"));
    place();
}

// Measures once per call, so it has to be called again after the window or the switcher changes
// size. In a window 1000 wide the 520 wide switcher starts at x = 240. Raising keeps the backdrop
// above its siblings, so that clicks reach it first.
void QuickSwitcherOverlay::place()
{
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    m_switcher->adjustSize();
    m_switcher->move((width() - m_switcher->width()) / 2, 90);
    raise();
}

// A press that the switcher leaves unhandled travels up to this backdrop too, which is why the
// position is tested against the switcher's geometry; both are in the backdrop's coordinates.
void QuickSwitcherOverlay::mousePressEvent(QMouseEvent* event)
{
    // A click outside the switcher closes it.
    if (!m_switcher->geometry().contains(event->position().toPoint())) m_state.setShowQuickSwitcher(false);
}

void QuickSwitcherOverlay::paintEvent(QPaintEvent*)
{
    // Invisible, but it takes the clicks.
    QPainter painter(this);
    // Alpha 1 of 255 is too faint to see, yet not fully transparent.
    painter.fillRect(rect(), QColor(0, 0, 0, 1));
}

} // namespace vorel

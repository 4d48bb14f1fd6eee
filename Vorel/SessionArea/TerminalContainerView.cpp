/*
 * Shows the open sessions as a strip of chips above either one current page or a grid of cells,
 * with a welcome page when there are no tabs. AppState::changed leads to rebuild(), which matches
 * chips and views to the tab list, or to a narrower update of selection, titles or files. Terminal
 * views are borrowed from a registry, recorded in m_views, moved between stack and cells, and
 * unparented when their session leaves; desktop and files views are created and deleted here. User
 * actions travel the other way, as calls on the state.
 */
#include "SessionArea/TerminalContainerView.h"

#include "RemoteDesktop/Views/RDPSessionView.h"

#include "State/AppState.h"
#include "MainWindow/AppShortcuts.h"
#include "Core/Log.h"
#include "SessionArea/AutocompleteBar.h"
#include "SessionArea/DetachedSessionDrops.h"
#include "SessionArea/GridCell.h"
#include "MainWindow/HintCard.h"
#include "SessionArea/ModeSwitch.h"
#include "SessionArea/RenameTabDialog.h"
#include "SessionArea/SessionLook.h"
#include "SessionArea/TabChip.h"
#include "SessionArea/TabLabelMenu.h"
#include "SessionArea/TabStripDrag.h"
#include "SessionArea/TerminalContextMenu.h"
#include "SessionArea/WelcomeView.h"
#include "FileManager/Views/SessionFilesView.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/TerminalTheme.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "Terminal/ThemeStore.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

QToolButton* makeArrow(const QString& text, QWidget* parent)
{
    auto* arrow = new QToolButton(parent);
    arrow->setText(text);
    arrow->setAutoRaise(true);
    arrow->setFixedSize(22, 26);
    // Starts hidden; updateArrows() shows the pair when the chips do not fit the strip.
    arrow->hide();
    return arrow;
}

} // namespace

TerminalContainerView::TerminalContainerView(AppState& state, ConnectionStore* connections, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_connections(connections)
{
    setObjectName(QStringLiteral("TerminalContainerView"));
    m_pages = new QStackedLayout(this);
    m_welcome = new WelcomeView(state, this);
    m_pages->addWidget(m_welcome);

    m_sessionPage = new QWidget(this);
    auto* column = new QVBoxLayout(m_sessionPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* stripRow = new QWidget(m_sessionPage);
    auto* row = new QHBoxLayout(stripRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_leftArrow = makeArrow(QStringLiteral("‹"), stripRow);
    m_rightArrow = makeArrow(QStringLiteral("›"), stripRow);
    m_strip = new QScrollArea(stripRow);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row is sized by its own layout (SetFixedSize below) instead of being fitted to the
    // viewport, so it can grow wider than the strip and scroll.
    m_strip->setWidgetResizable(false);
    // Leaves 34 for a chip once the row's margins, 6 above and 6 below, are taken off.
    m_strip->setFixedHeight(34 + 12);
    m_chipRow = new QWidget;
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(8, 6, 8, 6);
    m_chipLayout->setSpacing(6);
    m_chipLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_strip->setWidget(m_chipRow);
    // Both are watched for resizes, since a narrower viewport and a wider row can each make the
    // arrows necessary.
    m_strip->viewport()->installEventFilter(this);
    m_chipRow->installEventFilter(this);
    auto* stripBox = new QHBoxLayout;
    stripBox->setSpacing(0);
    stripBox->addWidget(m_leftArrow);
    stripBox->addWidget(m_strip, 1);
    stripBox->addWidget(m_rightArrow);
    row->addLayout(stripBox, 1);
    m_badge = new QLabel(tr("Broadcast"), stripRow);
    m_badge->setObjectName(QStringLiteral("BroadcastBadge"));
    m_badge->setToolTip(tr("Typing goes to all tabs — click to turn off (%1)")
                            .arg(AppShortcuts::text(AppShortcuts::broadcastInput)));
    m_badge->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background-color: rgba(255,149,0,230); border-radius: 9px; padding: 3px 8px; "
        "font-weight: 600; }"));
    // A QLabel has no clicked signal, so its mouse press is caught in eventFilter().
    m_badge->installEventFilter(this);
    m_badge->hide();
    row->addWidget(m_badge);
    m_modeSwitch = new ModeSwitch(state, stripRow);
    m_modeSwitch->hide();
    row->addWidget(m_modeSwitch);
    row->addSpacing(10);
    column->addWidget(stripRow);

    auto* divider = new QFrame(m_sessionPage);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto* content = new QWidget(m_sessionPage);
    m_contentPages = new QStackedLayout(content);
    m_tabPage = new QWidget(content);
    // Makes the page paint the Window colour that paintBackground sets below; without it a plain
    // child widget shows its parent through.
    m_tabPage->setAutoFillBackground(true);
    m_tabStack = new QStackedLayout(m_tabPage);
    m_tabStack->setContentsMargins(12, 8, 0, 0);
    m_contentPages->addWidget(m_tabPage);
    m_gridPage = new QWidget(content);
    m_grid = new QGridLayout(m_gridPage);
    m_grid->setContentsMargins(10, 10, 10, 10);
    m_grid->setSpacing(10);
    m_contentPages->addWidget(m_gridPage);
    column->addWidget(content, 1);
    m_autocomplete = new AutocompleteBar(state.history(), m_sessionPage);
    column->addWidget(m_autocomplete);
    m_pages->addWidget(m_sessionPage);

    // Must exist before the first rebuild(), which hands new chips to watch(), and before the
    // strip target's callback asks for frames.
    m_drag = new TabStripDrag(state, m_chipRow, this);
    m_drops = new DetachedSessionDrops(state, this);
    // Positions on the strip count in the row of tabs, however far it is
    // scrolled; the row's empty end is the strip's viewport.
    m_drops->addStripTarget(m_strip->viewport(), [this] {
        QHash<QUuid, QRectF> frames;
        const auto rowFrames = m_drag->tabFrames();
        // From the row's coordinates to the viewport's: with the row scrolled to x = −50, a chip
        // at 80 is reported at 30.
        for (auto it = rowFrames.begin(); it != rowFrames.end(); ++it)
            frames.insert(it.key(), it.value().translated(m_chipRow->pos()));
        return frames;
    });
    // The condition is a callback because both modes can change long after this registration.
    m_drops->addTarget(m_tabPage, [this] {
        return m_state.layoutMode() == LayoutMode::tabs && m_state.contentMode() == ContentMode::terminal;
    });
    m_drops->addTarget(m_welcome);

    connect(m_leftArrow, &QToolButton::clicked, this, [this] { m_strip->horizontalScrollBar()->setValue(0); });
    connect(m_rightArrow, &QToolButton::clicked, this,
        [this] { m_strip->horizontalScrollBar()->setValue(m_strip->horizontalScrollBar()->maximum()); });
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::sessions:
        case AppState::Field::detachedSessionIds: rebuild(); break;
        case AppState::Field::layoutMode:
        case AppState::Field::gridColumns:
            // The terminals moved to new places (and the toolbar's control
            // took the keyboard): the selected one gets it back.
            rebuild();
            if (auto session = m_state.selectedSession()) session->focusTerminal();
            break;
        // true also scrolls the chip into view and gives the terminal the keyboard, which a plain
        // rebuild leaves alone.
        case AppState::Field::selectedSessionId: updateSelection(true); break;
        case AppState::Field::broadcastInput: updateStripExtras(); break;
        // true lets updateFilesView() go by the new content mode at once, without the session's
        // own viewMode having to agree.
        case AppState::Field::contentMode:
            updateStripExtras();
            updateFilesView(true);
            break;
        case AppState::Field::hideHosts: refreshTitles(); break;
        default: break;
        }
    });
    if (ThemeStore* themes = m_state.themes()) {
        auto paintBackground = [this, themes] {
            QPalette palette = m_tabPage->palette();
            palette.setColor(QPalette::Window, TerminalTheme::lookup(themes->selectedThemeId()).background.toQColor());
            m_tabPage->setPalette(palette);
        };
        connect(themes, &ThemeStore::selectedThemeIdChanged, this, paintBackground);
        // Applied once directly, since the signal reports later changes and not the theme already
        // selected.
        paintBackground();
    }
    // The state may already hold sessions, for which no change signal will arrive.
    rebuild();
}

TerminalContainerView::~TerminalContainerView()
{
    // The sessions own their views; give them back before our children go.
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        // Desktop views were created here as children and go with this widget, so they are
        // skipped; a borrowed view left in place would be deleted along with its parent.
        if (it.value() && !m_desktopViews.contains(it.key())) releaseView(it.value());
    }
}

QList<TabChip*> TerminalContainerView::chips() const
{
    QList<TabChip*> result;
    // Read from the layout, whose order is that of the tabs; m_chips is looked up by id and
    // promises no such order.
    for (int i = 0; i < m_chipLayout->count(); ++i) {
        if (auto* chip = qobject_cast<TabChip*>(m_chipLayout->itemAt(i)->widget())) result.append(chip);
    }
    return result;
}

QList<GridCell*> TerminalContainerView::gridCells() const
{
    QList<GridCell*> result;
    for (const auto& cell : m_cells) {
        if (cell) result.append(cell);
    }
    return result;
}

bool TerminalContainerView::showsWelcome() const
{
    return m_pages->currentWidget() == m_welcome;
}

// Brings the whole view in line with the tab list. Chips and views come first, because
// updateSelection() marks and raises what they have created; the arrows come late, because they
// depend on the row's final width.
void TerminalContainerView::rebuild()
{
    const auto tabs = m_state.tabSessions();
    rebuildChips(tabs);
    placeViews(tabs);
    m_pages->setCurrentWidget(tabs.empty() ? static_cast<QWidget*>(m_welcome) : m_sessionPage);
    // false keeps the strip's scroll position and the keyboard where they are; a caller that wants
    // focus asks for it afterwards.
    updateSelection(false);
    updateStripExtras();
    updateArrows();
    // Just a changed tab count is evaluated, so a rebuild for another layout or view mode neither
    // logs again nor brings the card up.
    if (int(tabs.size()) != m_hintTabCount) evaluateTearOffHint(int(tabs.size()));
}

QString TerminalContainerView::tearOffHintLogLine(int tabCount, bool dismissed)
{
    // The last field follows the count and the dismissal alone: 1 tab, or a dismissed hint, reads
    // as not shown, and 2 tabs with no dismissal as shown. A card that is already open does not
    // alter the line.
    return QStringLiteral("[Vorel ipucu] sekme ayırma: sekme=%1 kapatılmış=%2 → %3")
        .arg(tabCount)
        .arg(dismissed ? QStringLiteral("evet") : QStringLiteral("hayır"))
        .arg(tabCount < 2 || dismissed ? QStringLiteral("gösterme") : QStringLiteral("GÖSTER"));
}

void TerminalContainerView::evaluateTearOffHint(int tabCount)
{
    // Recorded ahead of the early return below, so that the next rebuild with the same count skips
    // the evaluation.
    m_hintTabCount = tabCount;
    const bool dismissed = Hints::dismissed(Hint::tabTearOff);
    qCInfo(lcVorel).noquote() << tearOffHintLogLine(tabCount, dismissed);
    // This rule only ever shows the card; closing it is the card's.
    if (dismissed || tabCount < 2 || m_hintCard) return;
    // The callback routes closing through closeHintCard(), which also repaints the covered area
    // and hands the keyboard back.
    m_hintCard = new HintCard(Hint::tabTearOff, tr("Tabs can become windows"),
        {{{QStringLiteral("⇢")}, tr("Drag a tab out of the strip to give it its own window")},
         {{QStringLiteral("⇠")}, tr("Drop it back on the strip to put it back")}},
        [this] { closeHintCard(); }, this);
    m_hintCard->show();
    placeHintCard();
}

HintCard* TerminalContainerView::tearOffHintCard() const
{
    return m_hintCard;
}

void TerminalContainerView::placeHintCard()
{
    // A resize comes through here whether or not there is a card.
    if (!m_hintCard) return;
    // Sized first, since the centring uses the card's width: in a view 1000 wide, a card of 300
    // lands at x = 350.
    m_hintCard->adjustSize();
    m_hintCard->move((width() - m_hintCard->width()) / 2, 44);
    m_hintCard->raise();
}

void TerminalContainerView::closeHintCard()
{
    if (!m_hintCard) return;
    // The card floats over the grid with a shadow past its own rectangle.
    // Terminals paint only what changed, so the cells it covered would keep
    // its grey image until their next output: everything under the card and
    // its shadow is painted afresh.
    QRect covered = m_hintCard->geometry();
    // The effect reports how far the shadow reaches beyond the card. Both rectangles are in this
    // view's coordinates, and toAlignedRect() rounds outwards so that no partly covered pixel is
    // missed.
    if (const QGraphicsEffect* shadow = m_hintCard->graphicsEffect())
        covered = shadow->boundingRectFor(QRectF(covered)).toAlignedRect();
    // Clicking "Got it" gave the card the keyboard; once it goes, the keys
    // would land on whatever Qt picks next (or nowhere): the terminal takes
    // them back, as after any sheet.
    const QWidget* focus = QApplication::focusWidget();
    // Must be read before hide(), which moves the focus away from the card and would turn the
    // answer to false.
    const bool hadTheKeys = focus && (focus == m_hintCard || m_hintCard->isAncestorOf(focus));
    m_hintCard->hide();
    // Deletion waits for the event loop, as this can run inside the card's own click handling.
    // Clearing the pointer right away makes a second call return early.
    m_hintCard->deleteLater();
    m_hintCard = nullptr;
    if (hadTheKeys)
        if (auto session = m_state.selectedSession()) session->focusTerminal();
    update(covered);
    for (QWidget* below : findChildren<QWidget*>()) {
        if (!below->isVisible()) continue;
        const QRect area(below->mapTo(this, QPoint(0, 0)), below->size());
        // Cut in this view's coordinates, then shifted into the widget's own: for a cell at 100,50
        // and an overlap starting at 120,50, the cell repaints from 20,0.
        const QRect overlap = area.intersected(covered);
        if (!overlap.isEmpty()) below->update(overlap.translated(-area.topLeft()));
    }
}

void TerminalContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeHintCard();
}

// Keeps the chips of sessions that are still tabs and lays them out afresh in tab order. Chips are
// moved from m_chips to `kept` one by one, so what remains in m_chips afterwards belongs to
// sessions that have left and is deleted.
void TerminalContainerView::rebuildChips(const std::vector<std::shared_ptr<TerminalSession>>& tabs)
{
    // Emptying the layout deletes its items and not the chips, which remain children of the row
    // and are added again below.
    QHash<QUuid, QPointer<TabChip>> kept;
    while (QLayoutItem* item = m_chipLayout->takeAt(0)) delete item;
    for (const auto& session : tabs) {
        // An entry whose chip has been deleted elsewhere comes back as a null QPointer and is
        // treated like a missing one.
        QPointer<TabChip> chip = m_chips.take(session->id());
        if (!chip) {
            chip = new TabChip(session, m_chipRow);
            // A strong pointer captured in these connections would itself keep the session alive
            // for as long as the chip exists.
            std::weak_ptr<TerminalSession> weak = session;
            connect(chip, &TabChip::selectRequested, this, [this, weak] {
                if (auto s = weak.lock()) {
                    m_state.setSelectedSessionId(s->id());
                    s->focusTerminal();
                }
            });
            connect(chip, &TabChip::closeRequested, this, [this, weak] {
                if (auto s = weak.lock()) m_state.closeSession(s, false);
            });
            connect(chip, &TabChip::menuRequested, this, [this, weak](const QPoint& pos) {
                if (auto s = weak.lock()) showMenu(s, pos);
            });
            m_drag->watch(chip);
        }
        m_chipLayout->addWidget(chip);
        chip->show();
        kept.insert(session->id(), chip);
    }
    for (const auto& gone : std::as_const(m_chips)) delete gone.data();
    m_chips = kept;
    // Applies the new size now, before rebuild() moves on to the selection and the arrows.
    m_chipRow->adjustSize();
}

// Gives the view for a session, from m_views when it has been asked for before. The caller places
// it in a cell or in the stack, and the entry lasts until placeViews() drops it. Callers must cope
// with null, which stands for a session that has no registered view.
QWidget* TerminalContainerView::contentWidget(const std::shared_ptr<TerminalSession>& session)
{
    const QUuid id = session->id();
    if (m_views.value(id)) return m_views.value(id);
    QWidget* widget = nullptr;
    if (session->kind() == TerminalSession::Kind::rdp) {
        std::weak_ptr<TerminalSession> weak = session;
        auto* desktop = new RDPSessionView(m_state, session, [this, weak] {
            if (auto s = weak.lock()) m_state.setSelectedSessionId(s->id());
        }, this);
        m_desktopViews.insert(id, desktop);
        widget = desktop;
    } else {
        // Every other session is made with its terminal view, which lives as
        // long as the session does.
        widget = TerminalViewRegistry::view(id);
        Q_ASSERT_X(widget, "TerminalContainerView", "a terminal session without its view");
        if (!widget) return nullptr;
    }
    // Lets eventFilter() see context menus and grid clicks inside the view; releaseView() takes
    // the filter off again.
    widget->installEventFilter(this);
    m_views.insert(id, widget);
    return widget;
}

// Finds the session id by searching m_views, so a caller must remove the entry after this call and
// not before it.
void TerminalContainerView::releaseView(QWidget* view)
{
    if (!view) return;
    view->removeEventFilter(this);
    const QUuid id = m_views.key(view);
    if (m_desktopViews.contains(id)) {
        // Made by contentWidget() for this container alone, so it is destroyed instead of handed
        // back.
        delete m_desktopViews.take(id);
        return;
    }
    // A detached window may have taken the view already: only ours is given back.
    if (!isAncestorOf(view)) return;
    // A widget without a parent counts as a window, so it is hidden first. Dropping the parent
    // keeps the view from being deleted together with a cell or page.
    view->hide();
    view->setParent(nullptr);
}

// Releases the views of sessions that have left, places the remaining ones in new cells or in the
// stack, and deletes the old cells last. That order matters: a deleted cell takes its children
// with it, and until the views have moved those include borrowed terminals.
void TerminalContainerView::placeViews(const std::vector<std::shared_ptr<TerminalSession>>& tabs)
{
    QSet<QUuid> shown;
    for (const auto& session : tabs) shown.insert(session->id());
    // keys() returns a separate list, so entries can be removed from the map during the loop.
    for (const QUuid& id : m_views.keys()) {
        if (shown.contains(id)) continue;
        releaseView(m_views.value(id));
        m_views.remove(id);
    }

    const QList<QPointer<GridCell>> oldCells = m_cells;
    m_cells.clear();
    // QGridLayout does not shrink its row and column counts, so stretches from a larger grid are
    // cleared; a leftover one would hold empty space open.
    for (int column = 0; column < m_grid->columnCount(); ++column) m_grid->setColumnStretch(column, 0);
    for (int row = 0; row < m_grid->rowCount(); ++row) m_grid->setRowStretch(row, 0);

    if (m_state.layoutMode() == LayoutMode::grid && !tabs.empty()) {
        const int columns = SessionLook::gridColumns(m_state.gridColumns(), int(tabs.size()));
        for (int i = 0; i < int(tabs.size()); ++i) {
            const auto& session = tabs[size_t(i)];
            auto* cell = new GridCell(session, m_gridPage);
            cell->adopt(cellContent(*cell, session));
            // A cell follows its own session's mode, once the change is complete.
            connect(session.get(), &TerminalSession::changed, cell, [this](TerminalSession::Field field) {
                // rebuild() deletes the very cell that is the context of this connection, so the
                // call is queued until the signal has been delivered.
                if (field == TerminalSession::Field::viewMode)
                    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            });
            std::weak_ptr<TerminalSession> weak = session;
            connect(cell, &GridCell::focusRequested, this, [this, weak] {
                if (auto s = weak.lock()) m_state.focusSession(*s);
            });
            connect(cell, &GridCell::closeRequested, this, [this, weak] {
                if (auto s = weak.lock()) m_state.closeSession(s, false);
            });
            connect(cell, &GridCell::menuRequested, this, [this, weak](const QPoint& pos) {
                auto s = weak.lock();
                if (!s) return;
                // popup() returns at once, so the menu has to outlive this handler and deletes
                // itself on closing.
                auto* menu = new QMenu(this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                TabLabelMenu::populate(*menu, s, m_connections, [this, weak] {
                    if (auto again = weak.lock()) openRename(again);
                });
                menu->popup(pos);
            });
            // Filled row by row: with 3 columns, index 4 goes to row 1, column 1.
            m_grid->addWidget(cell, i / columns, i % columns);
            m_cells.append(cell);
        }
        // Rounded up so that a part-filled row counts: 5 tabs in 2 columns give (5 + 2 − 1) / 2 =
        // 3.
        const int rows = (int(tabs.size()) + columns - 1) / columns;
        for (int column = 0; column < columns; ++column) m_grid->setColumnStretch(column, 1);
        for (int row = 0; row < rows; ++row) m_grid->setRowStretch(row, 1);
        m_shownColumns = columns;
        m_contentPages->setCurrentWidget(m_gridPage);
    } else {
        for (const auto& session : tabs) {
            QWidget* view = contentWidget(session);
            // A view already in the stack is not added twice. The stack's order need not follow
            // the tabs, because pages are chosen by widget and not by index.
            if (view && m_tabStack->indexOf(view) < 0) m_tabStack->addWidget(view);
        }
        // 0 stands for no grid being shown.
        m_shownColumns = 0;
        m_contentPages->setCurrentWidget(m_tabPage);
    }
    // The views have moved to their new places; the old cells hold none now.
    for (const auto& cell : oldCells) delete cell.data();
}

// Carries the selected session over to chips, cells, the current page, the autocomplete bar and
// the files view. `scroll` covers the keyboard as well as the strip: it is true for a change of
// selection and false when called from rebuild().
void TerminalContainerView::updateSelection(bool scroll)
{
    const auto selectedId = m_state.selectedSessionId();
    m_autocomplete->setSession(m_state.selectedSession());
    // An empty selectedId equals no key, so with nothing selected the chips are all unmarked.
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it) {
        if (it.value()) it.value()->setSelected(selectedId == it.key());
    }
    for (const auto& cell : std::as_const(m_cells)) {
        if (cell) cell->setSelected(selectedId == cell->session()->id());
    }
    if (selectedId) {
        // In grid mode the view sits in a cell, so indexOf() gives −1 and the stack is left alone.
        if (QWidget* view = m_views.value(*selectedId); view && m_tabStack->indexOf(view) >= 0)
            m_tabStack->setCurrentWidget(view);
    }
    updateStripExtras();
    // Follows the choice of the terminal page, because a files view that is wanted takes its place
    // as the current page.
    updateFilesView(false);
    if (!scroll || !selectedId) return;
    // A margin of half the strip's width brings the chip towards the middle, as far as the scroll
    // range allows.
    if (TabChip* chip = m_chips.value(*selectedId)) m_strip->ensureWidgetVisible(chip, m_strip->width() / 2, 0);
    if (auto session = m_state.selectedSession()) session->focusTerminal();
}

void TerminalContainerView::refreshTitles()
{
    // A title may be an address: hiding or showing addresses redraws every
    // tab at once, not only when its session next changes.
    for (const auto& chip : std::as_const(m_chips)) {
        if (chip) chip->refresh();
    }
    for (const auto& cell : std::as_const(m_cells)) {
        if (cell) cell->refresh();
    }
    // Titles that become longer or shorter can change the row's width, and with it the need for
    // arrows.
    updateArrows();
}

void TerminalContainerView::updateStripExtras()
{
    m_badge->setVisible(m_state.broadcastInput());
    const auto selected = m_state.selectedSession();
    // With no selection the switch is hidden as well; the pointer is tested before its kind is
    // read.
    m_modeSwitch->setVisible(selected && selected->kind() == TerminalSession::Kind::ssh);
}

SessionFilesView* TerminalContainerView::filesView() const
{
    return m_filesView;
}

// Chooses what a grid cell holds: the terminal, or a new files view when an ssh session is in
// files mode. Such a files view belongs to the cell and goes with it, unlike the one that
// updateFilesView() keeps for the tab layout.
QWidget* TerminalContainerView::cellContent(GridCell& cell, const std::shared_ptr<TerminalSession>& session)
{
    QWidget* terminal = contentWidget(session);
    if (!terminal) return nullptr;
    if (session->kind() != TerminalSession::Kind::ssh || session->viewMode() != ContentMode::files) return terminal;
    // The terminal waits, hidden and untouched, for the mode to switch back.
    terminal->hide();
    // Even while hidden the terminal has to leave its former cell, which placeViews() deletes once
    // the new cells stand.
    terminal->setParent(&cell);
    return new SessionFilesView(session, &cell);
}

// Keeps at most one files view in the tab stack, for the selected ssh session. It is called after
// selection and mode changes alike, so it also has to undo an earlier files page when that is no
// longer wanted.
void TerminalContainerView::updateFilesView(bool modeChanged)
{
    const auto selected = m_state.selectedSession();
    // On a mode change the container's mode decides alone. On other calls the session's own
    // viewMode must agree, so selecting a session that is in terminal mode does not show files
    // merely because the container's mode still says so.
    const bool wanted = m_state.layoutMode() != LayoutMode::grid && selected &&
                        selected->kind() == TerminalSession::Kind::ssh && m_state.contentMode() == ContentMode::files &&
                        (modeChanged || selected->viewMode() == ContentMode::files);
    // A files view is made for one session, so another selection gets a new view instead of
    // redirecting the old one.
    if (m_filesView && (!wanted || m_filesView->session() != selected)) {
        delete m_filesView.data();
        m_filesView = nullptr;
    }
    // The terminal keeps its inset; the files fill the whole area.
    m_tabStack->setContentsMargins(wanted ? QMargins() : QMargins(12, 8, 0, 0));
    if (!wanted) {
        // Names the terminal page explicitly, since removing the files page leaves the choice of
        // the next page to the stack. The lookup finds nothing to raise in grid mode.
        if (selected) {
            if (QWidget* view = m_views.value(selected->id()); view && m_tabStack->indexOf(view) >= 0)
                m_tabStack->setCurrentWidget(view);
        }
        return;
    }
    if (!m_filesView) {
        m_filesView = new SessionFilesView(selected, m_tabPage);
        m_tabStack->addWidget(m_filesView);
    }
    m_tabStack->setCurrentWidget(m_filesView);
}

void TerminalContainerView::updateArrows()
{
    // Compares the row's size hint and not its current width, which may not have caught up with
    // changed chips or titles yet.
    const bool arrows = showsScrollArrows(m_chipRow->sizeHint().width(), m_strip->viewport()->width());
    m_leftArrow->setVisible(arrows);
    m_rightArrow->setVisible(arrows);
}

// Serves the strip, the badge and the session views that contentWidget() registers. A press on the
// badge and a context menu over a known session are consumed; other events continue to their
// target.
bool TerminalContainerView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_strip->viewport() || watched == m_chipRow) && event->type() == QEvent::Resize) {
        updateArrows();
    } else if (watched == m_badge && event->type() == QEvent::MouseButtonPress) {
        m_state.setBroadcastInput(false);
        return true;
    } else if (event->type() == QEvent::ContextMenu) {
        // key() gives a null id for a widget that is not one of the session views.
        const QUuid id = m_views.key(qobject_cast<QWidget*>(watched));
        auto session = m_state.sessionWithId(id);
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        if (session && TerminalContextMenu::opensFor(*session, menuEvent->modifiers()))
            TerminalContextMenu::popup(m_state, session, menuEvent->globalPos(), this);
        // Consumed even when opensFor() declined, so the view below does not handle the request as
        // well.
        if (session) return true;
    } else if (event->type() == QEvent::MouseButtonPress && m_state.layoutMode() == LayoutMode::grid) {
        // A click into a cell's terminal focuses its session.
        const QUuid id = m_views.key(qobject_cast<QWidget*>(watched));
        // The event is passed on afterwards, so the same click still reaches the terminal.
        if (auto session = m_state.sessionWithId(id)) m_state.focusSession(*session);
    }
    return QWidget::eventFilter(watched, event);
}

// Builds the menu without showing it and leaves ownership to the caller. Its handlers lock the
// session again when they fire, since it may close while the menu is open.
std::unique_ptr<QMenu> TerminalContainerView::tabMenu(const std::shared_ptr<TerminalSession>& session)
{
    auto menu = std::make_unique<QMenu>(this);
    std::weak_ptr<TerminalSession> weak = session;
    TabLabelMenu::populate(*menu, session, m_connections, [this, weak] {
        if (auto s = weak.lock()) openRename(s);
    });
    menu->addSeparator();
    connect(menu->addAction(tr("Move to New Window")), &QAction::triggered, this, [this, weak] {
        if (auto s = weak.lock()) m_state.detachSession(*s);
    });
    connect(menu->addAction(tr("Reconnect")), &QAction::triggered, this, [this, weak] {
        if (auto s = weak.lock()) reconnect(s);
    });
    menu->addSeparator();
    connect(menu->addAction(tr("Close")), &QAction::triggered, this, [this, weak] {
        if (auto s = weak.lock()) m_state.closeSession(s, false);
    });
    QAction* closeOthers = menu->addAction(tr("Close Others"));
    // Closing others needs at least 2 tabs. The state of the entry is fixed when the menu is
    // built.
    closeOthers->setEnabled(m_state.tabSessions().size() >= 2);
    connect(closeOthers, &QAction::triggered, this, [this, id = session->id()] {
        // The list is fetched at the click, so tabs opened while the menu was up are closed too.
        for (const auto& other : m_state.tabSessions()) {
            if (other->id() != id) m_state.closeSession(other, true);
        }
    });
    menu->addSeparator();
    connect(menu->addAction(tr("Close All")), &QAction::triggered, this, [this] {
        // Iterates over a copy, because closing a session can change the list that the state
        // holds.
        const auto all = m_state.sessions();
        for (const auto& s : all) m_state.closeSession(s, true);
    });
    return menu;
}

void TerminalContainerView::showMenu(const std::shared_ptr<TerminalSession>& session, const QPoint& globalPos)
{
    // release() ends the unique_ptr's hold; from here on the menu deletes itself when it closes,
    // as popup() does not wait.
    QMenu* menu = tabMenu(session).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// open() shows the dialog without blocking, and the dialog deletes itself on closing, so the
// returned pointer must not be kept beyond that.
RenameTabDialog* TerminalContainerView::openRename(const std::shared_ptr<TerminalSession>& session)
{
    auto* dialog = new RenameTabDialog(session, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// Replaces the session with a new one of the same kind instead of reviving it, so the new tab has
// its own session object and nothing of the old label is carried over here.
void TerminalContainerView::reconnect(const std::shared_ptr<TerminalSession>& session)
{
    // Copied before the close, so that opening the replacement does not depend on the closed
    // session.
    const SSHConnection connection = session->connection();
    const TerminalSession::Kind kind = session->kind();
    m_state.closeSession(session, true);
    switch (kind) {
    case TerminalSession::Kind::local: m_state.openLocalTerminal(); break;
    case TerminalSession::Kind::rdp: m_state.openRDP(connection); break;
    case TerminalSession::Kind::serial: m_state.openSerial(connection); break;
    case TerminalSession::Kind::ssh: m_state.open(connection); break;
    }
}

} // namespace vorel

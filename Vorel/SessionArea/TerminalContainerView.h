#pragma once

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QGridLayout;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QHBoxLayout;
class QLabel;

namespace vorel {

class AppState;
class AutocompleteBar;
class ConnectionStore;
class DetachedSessionDrops;
class GridCell;
class HintCard;
class ModeSwitch;
class RenameTabDialog;
class SessionFilesView;
class TabChip;
class TabStripDrag;
class TerminalSession;
class WelcomeView;

// The session area: the tab strip above the selected session, or all tab
// sessions in a grid, or the welcome view when there are none. It keeps no
// model of its own: everything comes from and goes to the central state.
// The sessions own their terminal views; this view only lends them a place,
// moving the same widget between the tab stack and grid cells.
class TerminalContainerView : public QWidget {
    Q_OBJECT
public:
    TerminalContainerView(AppState& state, ConnectionStore* connections, QWidget* parent = nullptr);
    ~TerminalContainerView() override;

    WelcomeView* welcomeView() const { return m_welcome; }
    // The chips and cells in their shown order.
    QList<TabChip*> chips() const;
    QList<GridCell*> gridCells() const;
    // How many columns the grid has now (0 when the grid is not shown).
    int shownGridColumns() const { return m_shownColumns; }
    bool showsWelcome() const;
    QLabel* broadcastBadge() const { return m_badge; }
    // The selected SSH session's file manager while the tabs show files.
    SessionFilesView* filesView() const;
    ModeSwitch* modeSwitch() const { return m_modeSwitch; }
    QToolButton* leftArrow() const { return m_leftArrow; }
    QToolButton* rightArrow() const { return m_rightArrow; }

    // The menu of a tab: its label menu, then the session's own entries.
    std::unique_ptr<QMenu> tabMenu(const std::shared_ptr<TerminalSession>& session);
    // Opens the rename dialog of a tab or cell (window-modal).
    RenameTabDialog* openRename(const std::shared_ptr<TerminalSession>& session);

    TabStripDrag* tabDrag() const { return m_drag; }
    AutocompleteBar* autocompleteBar() const { return m_autocomplete; }
    DetachedSessionDrops* drops() const { return m_drops; }
    // The tear-off tip while it is shown, else null.
    HintCard* tearOffHintCard() const;
    // The log line of one evaluation of the tear-off tip.
    static QString tearOffHintLogLine(int tabCount, bool dismissed);

    // Scroll arrows show only when the row is more than 1 point wider than the strip.
    static bool showsScrollArrows(double rowWidth, double stripWidth) { return rowWidth > stripWidth + 1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildChips(const std::vector<std::shared_ptr<TerminalSession>>& tabs);
    void placeViews(const std::vector<std::shared_ptr<TerminalSession>>& tabs);
    void updateSelection(bool scroll);
    void updateStripExtras();
    // `modeChanged`: the central mode has just changed and the selected
    // session's own mode follows it; otherwise the session's own mode counts.
    void updateFilesView(bool modeChanged);
    // The cell's view: the session's files when it shows them, else its terminal.
    QWidget* cellContent(GridCell& cell, const std::shared_ptr<TerminalSession>& session);
    void refreshTitles();
    void updateArrows();
    QWidget* contentWidget(const std::shared_ptr<TerminalSession>& session);
    void releaseView(QWidget* view);
    void reconnect(const std::shared_ptr<TerminalSession>& session);
    void showMenu(const std::shared_ptr<TerminalSession>& session, const QPoint& globalPos);
    void evaluateTearOffHint(int tabCount);
    void placeHintCard();
    void closeHintCard();

    AppState& m_state;
    ConnectionStore* m_connections;
    QStackedLayout* m_pages;
    WelcomeView* m_welcome;
    QWidget* m_sessionPage;
    QScrollArea* m_strip;
    QWidget* m_chipRow;
    QHBoxLayout* m_chipLayout;
    QToolButton* m_leftArrow;
    QToolButton* m_rightArrow;
    QLabel* m_badge;
    ModeSwitch* m_modeSwitch;
    QStackedLayout* m_contentPages;
    QWidget* m_tabPage;
    QStackedLayout* m_tabStack;
    QWidget* m_gridPage;
    QGridLayout* m_grid;
    QHash<QUuid, QPointer<TabChip>> m_chips;
    QList<QPointer<GridCell>> m_cells;
    // Every view lent to this area, with its session's id; a remote
    // desktop's view is this area's own.
    QHash<QUuid, QPointer<QWidget>> m_views;
    QHash<QUuid, QWidget*> m_desktopViews;
    int m_shownColumns = 0;
    TabStripDrag* m_drag;
    AutocompleteBar* m_autocomplete;
    DetachedSessionDrops* m_drops;
    QPointer<HintCard> m_hintCard;
    int m_hintTabCount = -1;
    QPointer<SessionFilesView> m_filesView;
};

} // namespace vorel

#pragma once

#include <QToolBar>

class QAction;
class QSpinBox;
class QToolButton;

namespace vorel {

class AppState;

// The main window's toolbar: the sidebar toggle, the layout picker and column
// stepper, the broadcast switch, a new local terminal, and the settings,
// assistant and history buttons. It keeps no state; every control reads or
// writes the central state. Controls whose screens come with a later version
// are shown disabled.
class MainToolbar : public QToolBar {
    Q_OBJECT
public:
    MainToolbar(AppState& state, QWidget* parent = nullptr);

    QAction* sidebarToggle() const { return m_sidebar; }
    QAction* tabsLayout() const { return m_tabs; }
    QAction* gridLayout() const { return m_grid; }
    QSpinBox* columnStepper() const { return m_columns; }
    QAction* broadcastSwitch() const { return m_broadcast; }
    QAction* newLocalTerminal() const { return m_local; }
    QAction* settingsButton() const { return m_settings; }
    QAction* assistantButton() const { return m_assistant; }
    QAction* historyButton() const { return m_history; }
    // Whether a control is shown now (its placement in the bar).
    bool layoutControlsShown() const;
    bool columnStepperShown() const;
    bool broadcastShown() const;
    bool historyShown() const;

private:
    void refresh();

    AppState& m_state;
    QAction* m_sidebar;
    QAction* m_tabs;
    QAction* m_grid;
    QAction* m_layoutPlace;
    QSpinBox* m_columns;
    QAction* m_columnsPlace;
    QAction* m_broadcast;
    QAction* m_local;
    QAction* m_settings;
    QAction* m_assistant;
    QAction* m_history;
};

} // namespace vorel

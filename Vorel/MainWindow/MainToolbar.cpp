/*
 * Builds the window's toolbar and keeps it in step with the central state. A click writes to
 * AppState or asks it for an action; the state's change signal then leads to refresh(), which sets
 * visibility, check marks and the column number from the state. Control therefore runs in a
 * circle, and the handlers are chosen so that refresh() does not set off another write.
 */
#include "MainWindow/MainToolbar.h"

#include "State/AppState.h"
#include "MainWindow/AppShortcuts.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QSpinBox>
#include <QToolButton>

namespace vorel {

MainToolbar::MainToolbar(AppState& state, QWidget* parent)
    : QToolBar(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("MainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);

    m_sidebar = addAction(tr("Sidebar"));
    m_sidebar->setToolTip(tr("Show or hide the sidebar"));
    // Goes by the state's value and not by the action's, as do the other toggles here. The
    // triggered signal comes from a user's click but not from setChecked, so refresh() can set
    // check marks without calling these handlers.
    connect(m_sidebar, &QAction::triggered, this, [this] { m_state.setSidebarVisible(!m_state.sidebarVisible()); });

    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    auto* picker = new QWidget(this);
    picker->setToolTip(tr("Single panel or grid layout"));
    picker->setAccessibleName(tr("Layout"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // An action group is exclusive by default: checking one layout unchecks the other.
    auto* group = new QActionGroup(this);
    m_tabs = new QAction(tr("Tabs"), group);
    m_grid = new QAction(tr("Grid"), group);
    for (QAction* action : {m_tabs, m_grid}) {
        action->setCheckable(true);
        action->setToolTip(tr("Single panel or grid layout"));
        auto* button = new QToolButton(picker);
        button->setDefaultAction(action);
        segments->addWidget(button);
    }
    connect(m_tabs, &QAction::triggered, this, [this] { m_state.setLayoutMode(LayoutMode::tabs); });
    connect(m_grid, &QAction::triggered, this, [this] { m_state.setLayoutMode(LayoutMode::grid); });
    // A widget in a toolbar is shown and hidden through the action addWidget returns, so that
    // action is kept and not the picker.
    m_layoutPlace = addWidget(picker);

    m_columns = new QSpinBox(this);
    m_columns->setRange(1, 4);
    m_columns->setSingleStep(1);
    m_columns->setPrefix(tr("Columns: "));
    m_columns->setToolTip(tr("Number of columns in the grid"));
    // Unlike triggered, valueChanged also fires when refresh() sets the number. If the state goes
    // from 2 to 3, setValue(3) arrives here with 3, which equals the state, and nothing is written
    // back.
    connect(m_columns, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != m_state.gridColumns()) m_state.setGridColumns(value);
    });
    m_columnsPlace = addWidget(m_columns);

    m_broadcast = addAction(tr("Broadcast"));
    m_broadcast->setCheckable(true);
    m_broadcast->setToolTip(tr("Broadcast Input to All Tabs"));
    connect(m_broadcast, &QAction::triggered, this, [this] { m_state.setBroadcastInput(!m_state.broadcastInput()); });

    m_local = addAction(tr("Terminal"));
    m_local->setToolTip(tr("New local terminal (%1)").arg(AppShortcuts::text(AppShortcuts::newLocalTerminal)));
    connect(m_local, &QAction::triggered, this, [this] { m_state.openLocalTerminal(); });

    // The settings screen comes with a later version.
    m_settings = addAction(tr("Theme"));
    m_settings->setToolTip(tr("Theme and font"));
    m_settings->setEnabled(false);
    m_assistant = addAction(tr("Assistant"));
    m_assistant->setCheckable(true);
    m_assistant->setToolTip(tr("AI assistant (%1)").arg(AppShortcuts::text(AppShortcuts::Id::toggleAssistant)));
    connect(m_assistant, &QAction::triggered, this, [this] { m_state.setShowAI(!m_state.showAI()); });
    m_history = addAction(tr("History"));
    m_history->setCheckable(true);
    m_history->setToolTip(tr("History panel (%1)").arg(AppShortcuts::text(AppShortcuts::Id::toggleHistory)));
    connect(m_history, &QAction::triggered, this, [this] { m_state.setShowHistory(!m_state.showHistory()); });

    // Lists the fields refresh() depends on. A control that comes to read another field needs that
    // field here, or it keeps showing the old value.
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::sessions:
        case AppState::Field::contentMode:
        case AppState::Field::layoutMode:
        case AppState::Field::gridColumns:
        case AppState::Field::broadcastInput:
        case AppState::Field::showAI:
        case AppState::Field::showHistory:
        case AppState::Field::selectedSessionId: refresh(); break;
        default: break;
        }
    });
    // The signal reports later changes; this call shows the state as it is at construction.
    refresh();
}

// These ask the actions, whose visibility is the one refresh() sets, whether or not the window
// itself is on screen.
bool MainToolbar::layoutControlsShown() const { return m_layoutPlace->isVisible(); }
bool MainToolbar::columnStepperShown() const { return m_columnsPlace->isVisible(); }
bool MainToolbar::broadcastShown() const { return m_broadcast->isVisible(); }
bool MainToolbar::historyShown() const { return m_history->isVisible(); }

void MainToolbar::refresh()
{
    const bool terminal = m_state.contentMode() == ContentMode::terminal;
    const size_t sessions = m_state.sessions().size();
    m_layoutPlace->setVisible(sessions > 0 && terminal);
    m_tabs->setChecked(m_state.layoutMode() == LayoutMode::tabs);
    m_grid->setChecked(m_state.layoutMode() == LayoutMode::grid);
    m_columnsPlace->setVisible(sessions > 0 && terminal && m_state.layoutMode() == LayoutMode::grid);
    if (m_columns->value() != m_state.gridColumns()) m_columns->setValue(m_state.gridColumns());
    // Broadcasting needs a second session to send to: with one session the switch is hidden, with
    // two it appears.
    m_broadcast->setVisible(sessions >= 2 && terminal);
    m_broadcast->setChecked(m_state.broadcastInput());
    const auto selected = m_state.selectedSession();
    // Without a selection the history button stays; a selected remote desktop hides it.
    m_history->setVisible(!selected || selected->kind() != TerminalSession::Kind::rdp);
    m_assistant->setChecked(m_state.showAI());
    m_history->setChecked(m_state.showHistory());
}

} // namespace vorel

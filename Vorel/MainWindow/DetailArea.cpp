/*
 * Places the session area beside the history and assistant panels and shows these as the central
 * state's flags say. Changes arrive through one handler on that state, which points the history
 * panel at the selected session, builds assistant panels and then calls refresh() to set
 * visibility. The end of a conversation is the other trigger: it removes its panel and may start a
 * new one.
 */
#include "MainWindow/DetailArea.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/Views/AIPanelView.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "MainWindow/HistoryPanelBlock.h"
#include "State/AppState.h"
#include "State/AssistantConversations.h"

#include <QHBoxLayout>
#include <QPointer>

namespace vorel {

DetailArea::DetailArea(AppState& state, HistoryStore* history, AssistantConversations& conversations,
    QWidget* sessionArea, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_conversations(conversations)
{
    setObjectName(QStringLiteral("DetailArea"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    sessionArea->setParent(this);
    // The session area is now a child of this widget and the only one with a stretch factor, so it
    // takes the width the panels leave.
    m_layout->addWidget(sessionArea, 1);

    if (history) {
        const HistoryPanelBlock made = makeHistoryPanelBlock(*history, historyWidth, this);
        m_historyBlock = made.block;
        m_history = made.panel;
        m_layout->addWidget(m_historyBlock);
    }

    m_assistantSlot = new AssistantPanelSlot(assistantStartWidth, this);
    m_layout->addWidget(m_assistantSlot);

    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::selectedSessionId:
            followSelection();
            if (m_state.showAI()) rebuildAssistant();
            refresh();
            break;
        case AppState::Field::sessions: followSelection(); refresh(); break;
        case AppState::Field::showAI:
            if (m_state.showAI() && !assistantPanel()) rebuildAssistant();
            refresh();
            break;
        case AppState::Field::showHistory: refresh(); break;
        default: break;
        }
    });
    // The state may already hold a selection and flags that no signal will announce, so the
    // handler's steps run once by hand.
    followSelection();
    if (m_state.showAI()) rebuildAssistant();
    refresh();
}

bool DetailArea::historyShown() const { return m_historyBlock && !m_historyBlock->isHidden(); }
bool DetailArea::assistantShown() const { return !m_assistantSlot->isHidden() && assistantPanel(); }

void DetailArea::setAssistantWidth(double width)
{
    m_assistantSlot->setPanelWidth(width);
}

void DetailArea::refresh()
{
    const auto selected = m_state.selectedSession();
    // A selected remote desktop hides the history but leaves the flag on, so the panel returns
    // with the next session of another kind. It also shows when nothing is selected. The assistant
    // below follows its flag alone.
    if (m_historyBlock)
        m_historyBlock->setVisible(
            m_state.showHistory() && (!selected || selected->kind() != TerminalSession::Kind::rdp));
    m_assistantSlot->setVisible(m_state.showAI());
}

void DetailArea::followSelection()
{
    if (!m_history) return;
    const auto selected = m_state.selectedSession();
    if (!selected) {
        m_history->setCurrentSession(std::nullopt);
        return;
    }
    showSessionInHistory(*m_history, selected);
}

void DetailArea::rebuildAssistant()
{
    // A new panel per selection: a command waiting for confirmation never
    // carries over to another session.
    if (AIPanelView* shown = assistantPanel()) shown->deleteLater();
    AIChatModel& model = m_conversations.current();
    AIPanelView* added = m_assistantSlot->addPanel(model);
    connect(added, &AIPanelView::closeRequested, this, [this] { m_state.setShowAI(false); });
    // The conversation goes with its session, and the panel with it.
    QPointer<AIPanelView> panel = added;
    // Each build adds its own connection, so a conversation whose panel was built twice has two.
    // The one for the deleted panel finds its guard empty and stops, so a conversation without a
    // live panel causes no rebuild when it ends.
    connect(&model, &QObject::destroyed, this, [this, panel] {
        if (!panel) return;
        delete panel.data();
        if (m_state.showAI()) rebuildAssistant();
    });
}

} // namespace vorel

#include "MainWindow/DetailArea.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/Views/AIPanelView.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "MainWindow/HistoryPanelBlock.h"
#include "MainWindow/PanelResizeHandle.h"
#include "State/AppState.h"
#include "State/AssistantConversations.h"

#include <QHBoxLayout>

#include <algorithm>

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
    m_layout->addWidget(sessionArea, 1);

    if (history) {
        const HistoryPanelBlock made = makeHistoryPanelBlock(*history, historyWidth, this);
        m_historyBlock = made.block;
        m_history = made.panel;
        m_layout->addWidget(m_historyBlock);
    }

    m_assistantBlock = new QWidget(this);
    m_assistantLayout = new QHBoxLayout(m_assistantBlock);
    m_assistantLayout->setContentsMargins(0, 0, 0, 0);
    m_assistantLayout->setSpacing(0);
    // Its left edge: dragging it left widens the panel.
    m_assistantLayout->addWidget(new PanelResizeHandle([this] { return m_assistantWidth; },
        [this](double width) { setAssistantWidth(width); }, assistantMinimumWidth, assistantMaximumWidth,
        m_assistantBlock));
    m_layout->addWidget(m_assistantBlock);

    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::selectedSessionId:
            followSelection();
            if (m_state.showAI()) rebuildAssistant();
            refresh();
            break;
        case AppState::Field::sessions: followSelection(); refresh(); break;
        case AppState::Field::showAI:
            if (m_state.showAI() && !m_assistant) rebuildAssistant();
            refresh();
            break;
        case AppState::Field::showHistory: refresh(); break;
        default: break;
        }
    });
    followSelection();
    if (m_state.showAI()) rebuildAssistant();
    refresh();
}

bool DetailArea::historyShown() const { return m_historyBlock && !m_historyBlock->isHidden(); }
bool DetailArea::assistantShown() const { return !m_assistantBlock->isHidden() && m_assistant; }

void DetailArea::setAssistantWidth(double width)
{
    m_assistantWidth = std::clamp(width, assistantMinimumWidth, assistantMaximumWidth);
    if (m_assistant) m_assistant->setFixedWidth(int(m_assistantWidth));
}

void DetailArea::refresh()
{
    const auto selected = m_state.selectedSession();
    if (m_historyBlock)
        m_historyBlock->setVisible(
            m_state.showHistory() && (!selected || selected->kind() != TerminalSession::Kind::rdp));
    m_assistantBlock->setVisible(m_state.showAI());
}

void DetailArea::followSelection()
{
    if (!m_history) return;
    const auto selected = m_state.selectedSession();
    if (!selected) {
        m_history->setCurrentSession(std::nullopt);
        return;
    }
    HistoryPanelView::CurrentSession current;
    current.session = std::shared_ptr<AssistantTarget>(selected, static_cast<AssistantTarget*>(selected.get()));
    if (selected->kind() != TerminalSession::Kind::local) current.connectionId = selected->connection().id;
    current.title = selected->displayTitle();
    m_history->setCurrentSession(current);
}

void DetailArea::rebuildAssistant()
{
    // A new panel per selection: a command waiting for confirmation never
    // carries over to another session.
    if (m_assistant) m_assistant->deleteLater();
    AIChatModel& model = m_conversations.current();
    m_assistant = new AIPanelView(model, m_assistantBlock);
    m_assistant->setFixedWidth(int(m_assistantWidth));
    m_assistantLayout->addWidget(m_assistant);
    connect(m_assistant, &AIPanelView::closeRequested, this, [this] { m_state.setShowAI(false); });
    // The conversation goes with its session, and the panel with it.
    QPointer<AIPanelView> panel = m_assistant;
    connect(&model, &QObject::destroyed, this, [this, panel] {
        if (!panel) return;
        delete panel.data();
        if (m_state.showAI()) rebuildAssistant();
    });
}

} // namespace vorel

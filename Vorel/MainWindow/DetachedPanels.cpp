#include "MainWindow/DetachedPanels.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/Views/AIPanelView.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "MainWindow/HistoryPanelBlock.h"
#include "MainWindow/PanelResizeHandle.h"
#include "Sessions/TerminalSession.h"
#include "State/AssistantConversations.h"

#include <QHBoxLayout>

#include <algorithm>

namespace vorel {

DetachedPanels::DetachedPanels(const std::shared_ptr<TerminalSession>& session, HistoryStore* history,
    AssistantConversations* conversations, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_conversations(conversations)
{
    setObjectName(QStringLiteral("DetachedPanels"));
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    if (history && session->kind() != TerminalSession::Kind::rdp) {
        const HistoryPanelBlock made = makeHistoryPanelBlock(*history, historyWidth, this);
        m_historyBlock = made.block;
        m_history = made.panel;
        m_layout->addWidget(m_historyBlock);
        followTitle();
    }

    m_assistantBlock = new QWidget(this);
    m_assistantLayout = new QHBoxLayout(m_assistantBlock);
    m_assistantLayout->setContentsMargins(0, 0, 0, 0);
    m_assistantLayout->setSpacing(0);
    m_assistantLayout->addWidget(new PanelResizeHandle([this] { return m_assistantWidth; },
        [this](double width) { setAssistantWidth(width); }, assistantMinimumWidth, assistantMaximumWidth,
        m_assistantBlock));
    m_layout->addWidget(m_assistantBlock);

    connect(session.get(), &TerminalSession::changed, this, [this](TerminalSession::Field field) {
        switch (field) {
        case TerminalSession::Field::showAIPanel:
        case TerminalSession::Field::showHistoryPanel: refresh(); break;
        case TerminalSession::Field::title:
        case TerminalSession::Field::customTitle: followTitle(); break;
        default: break;
        }
    });
    refresh();
}

AIPanelView* DetachedPanels::assistantPanel() const { return m_assistant; }

bool DetachedPanels::historyShown() const { return m_historyBlock && !m_historyBlock->isHidden(); }
bool DetachedPanels::assistantShown() const { return m_assistant && !m_assistantBlock->isHidden(); }

void DetachedPanels::setAssistantWidth(double width)
{
    m_assistantWidth = std::clamp(width, assistantMinimumWidth, assistantMaximumWidth);
    if (m_assistant) m_assistant->setFixedWidth(int(m_assistantWidth));
}

void DetachedPanels::toggleAssistant()
{
    const auto session = m_session.lock();
    if (!session || !hasAssistant()) return;
    session->setShowAIPanel(!session->showAIPanel());
    if (session->showAIPanel()) session->setShowHistoryPanel(false);
}

void DetachedPanels::toggleHistory()
{
    const auto session = m_session.lock();
    if (!session || !m_history) return;
    session->setShowHistoryPanel(!session->showHistoryPanel());
    if (session->showHistoryPanel()) session->setShowAIPanel(false);
}

void DetachedPanels::refresh()
{
    const auto session = m_session.lock();
    const bool history = session && m_historyBlock && session->showHistoryPanel();
    const bool assistant = session && hasAssistant() && session->showAIPanel();
    if (assistant && !m_assistant) buildAssistant();
    if (m_historyBlock) m_historyBlock->setVisible(history);
    m_assistantBlock->setVisible(assistant && m_assistant);
    setVisible(history || (assistant && m_assistant));
}

void DetachedPanels::followTitle()
{
    const auto session = m_session.lock();
    if (!m_history || !session) return;
    HistoryPanelView::CurrentSession current;
    current.session = std::shared_ptr<AssistantTarget>(session, static_cast<AssistantTarget*>(session.get()));
    if (session->kind() != TerminalSession::Kind::local) current.connectionId = session->connection().id;
    current.title = session->displayTitle();
    m_history->setCurrentSession(current);
}

void DetachedPanels::buildAssistant()
{
    const auto session = m_session.lock();
    if (!session || !m_conversations) return;
    // The session's own conversation: what runs from here types into this
    // session, whichever one the main window has selected.
    AIChatModel& model = m_conversations->forSession(session);
    m_assistant = new AIPanelView(model, m_assistantBlock);
    m_assistant->setFixedWidth(int(m_assistantWidth));
    m_assistantLayout->addWidget(m_assistant);
    const std::weak_ptr<TerminalSession> weak = session;
    connect(m_assistant, &AIPanelView::closeRequested, this, [weak] {
        if (const auto shown = weak.lock()) shown->setShowAIPanel(false);
    });
    // The conversation goes with its session (the window follows it), and
    // the panel with it.
    QPointer<AIPanelView> panel = m_assistant;
    connect(&model, &QObject::destroyed, this, [this, panel] {
        delete panel.data();
        m_assistantBlock->hide();
    });
}

} // namespace vorel

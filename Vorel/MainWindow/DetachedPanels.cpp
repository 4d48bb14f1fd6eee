/*
 * Builds the side panels of one session and keeps their visibility in step with the two flags that
 * the session holds. The toggles write only those flags; the session's change signal then leads to
 * refresh(), which shows or hides the panels. The assistant panel is built the first time it has
 * to show, while the history panel exists from the start. Methods that need the session lock the
 * weak pointer anew and do nothing, or hide the panels, once it is gone.
 */
#include "MainWindow/DetachedPanels.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/Views/AIPanelView.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "MainWindow/HistoryPanelBlock.h"
#include "Sessions/TerminalSession.h"
#include "State/AssistantConversations.h"

#include <QHBoxLayout>
#include <QPointer>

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

    // Without a store, or for a remote desktop, both history pointers stay null, and the later
    // null checks turn followTitle() and toggleHistory() into no-ops.
    if (history && session->kind() != TerminalSession::Kind::rdp) {
        const HistoryPanelBlock made = makeHistoryPanelBlock(*history, historyWidth, this);
        m_historyBlock = made.block;
        m_history = made.panel;
        m_layout->addWidget(m_historyBlock);
        followTitle();
    }

    m_assistantSlot = new AssistantPanelSlot(assistantStartWidth, this);
    m_layout->addWidget(m_assistantSlot);

    connect(session.get(), &TerminalSession::changed, this, [this](TerminalSession::Field field) {
        switch (field) {
        case TerminalSession::Field::showAIPanel:
        case TerminalSession::Field::showHistoryPanel: refresh(); break;
        case TerminalSession::Field::title:
        case TerminalSession::Field::customTitle: followTitle(); break;
        default: break;
        }
    });
    // The flags may already be on before this widget exists, and no signal reports that, so the
    // first state is read here.
    refresh();
}

AIPanelView* DetachedPanels::assistantPanel() const { return m_assistantSlot->panel(); }

// isHidden() looks at the widget's own flag, so the answer does not depend on whether the window
// around it is on screen.
bool DetachedPanels::historyShown() const { return m_historyBlock && !m_historyBlock->isHidden(); }
bool DetachedPanels::assistantShown() const { return assistantPanel() && !m_assistantSlot->isHidden(); }

void DetachedPanels::setAssistantWidth(double width)
{
    m_assistantSlot->setPanelWidth(width);
}

void DetachedPanels::toggleAssistant()
{
    const auto session = m_session.lock();
    if (!session || !hasAssistant()) return;
    // With history on and the assistant off, one call gives assistant on and history off. A second
    // call gives both off, as history does not come back by itself.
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
    // The build comes first because the two visibility tests below ask for the panel.
    if (assistant && !assistantPanel()) buildAssistant();
    if (m_historyBlock) m_historyBlock->setVisible(history);
    m_assistantSlot->setVisible(assistant && assistantPanel());
    // With neither panel showing the whole widget hides, so the layout around it gives the width
    // to the session.
    setVisible(history || (assistant && assistantPanel()));
}

void DetachedPanels::followTitle()
{
    const auto session = m_session.lock();
    if (!m_history || !session) return;
    showSessionInHistory(*m_history, session);
}

void DetachedPanels::buildAssistant()
{
    const auto session = m_session.lock();
    if (!session || !m_conversations) return;
    // The session's own conversation: what runs from here types into this
    // session, whichever one the main window has selected.
    AIChatModel& model = m_conversations->forSession(session);
    AIPanelView* added = m_assistantSlot->addPanel(model);
    // Capturing the shared pointer in the connection would keep a closed session alive.
    const std::weak_ptr<TerminalSession> weak = session;
    connect(added, &AIPanelView::closeRequested, this, [weak] {
        if (const auto shown = weak.lock()) shown->setShowAIPanel(false);
    });
    // The conversation goes with its session (the window follows it), and
    // the panel with it.
    QPointer<AIPanelView> panel = added;
    // The panel is guarded because it may be gone before its conversation; deleting null does
    // nothing. It is deleted at once, not later, so it handles no more events without its model.
    connect(&model, &QObject::destroyed, this, [this, panel] {
        delete panel.data();
        m_assistantSlot->hide();
    });
}

} // namespace vorel

#pragma once

#include "MainWindow/AssistantPanelSlot.h"

#include <QWidget>

#include <memory>

class QHBoxLayout;

namespace vorel {

class AIPanelView;
class AssistantConversations;
class HistoryPanelView;
class HistoryStore;
class TerminalSession;

// The side panels of a detached session window, right of the session: the
// history panel (320 wide, this session's commands, never for a remote
// desktop) and the assistant panel over the session's own conversation with
// its resize handle (380 wide in each new window, 320 to 760). Which of them
// shows follows the session's own panel flags, not the main window's. The
// session is held weakly: the panels never keep a closed session alive.
class DetachedPanels : public QWidget {
    Q_OBJECT

public:
    static constexpr int historyWidth = 320;
    static constexpr double assistantStartWidth = 380;
    static constexpr double assistantMinimumWidth = AssistantPanelSlot::minimumWidth;
    static constexpr double assistantMaximumWidth = AssistantPanelSlot::maximumWidth;

    // `history` and `conversations` may be null (no such panel then); both
    // outlive the panels.
    DetachedPanels(const std::shared_ptr<TerminalSession>& session, HistoryStore* history,
        AssistantConversations* conversations, QWidget* parent = nullptr);

    bool hasHistory() const { return m_history != nullptr; }
    bool hasAssistant() const { return m_conversations != nullptr; }
    HistoryPanelView* historyPanel() const { return m_history; }
    // The assistant panel once it has been shown, else null.
    AIPanelView* assistantPanel() const;
    bool historyShown() const;
    bool assistantShown() const;
    double assistantWidth() const { return m_assistantSlot->panelWidth(); }
    void setAssistantWidth(double width);

    // The header's buttons: turning one panel on turns the other off;
    // turning one off leaves the other as it is.
    void toggleAssistant();
    void toggleHistory();

private:
    void refresh();
    void followTitle();
    void buildAssistant();

    std::weak_ptr<TerminalSession> m_session;
    AssistantConversations* m_conversations;
    QHBoxLayout* m_layout = nullptr;
    QWidget* m_historyBlock = nullptr;
    HistoryPanelView* m_history = nullptr;
    AssistantPanelSlot* m_assistantSlot = nullptr;
};

} // namespace vorel

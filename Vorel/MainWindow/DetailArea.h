#pragma once

#include "Assistant/Views/AIPanelView.h"
#include "MainWindow/AssistantPanelSlot.h"

#include <QWidget>

class QFrame;
class QHBoxLayout;

namespace vorel {

class AppState;
class AssistantConversations;
class HistoryPanelView;
class HistoryStore;

// Everything right of the sidebar: the session area, which takes the width
// the panels leave; the history panel (320 wide) while it is wanted and the
// selected session is no remote desktop; and the assistant panel with its
// resize handle while it is wanted. The assistant panel shows the selected
// session's own conversation, or the window's without a selection, and is
// made anew whenever the selection changes.
class DetailArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int historyWidth = 320;
    static constexpr double assistantStartWidth = 420;
    static constexpr double assistantMinimumWidth = AssistantPanelSlot::minimumWidth;
    static constexpr double assistantMaximumWidth = AssistantPanelSlot::maximumWidth;

    // `history` may be null (no history panel then); the others outlive the area.
    DetailArea(AppState& state, HistoryStore* history, AssistantConversations& conversations, QWidget* sessionArea,
        QWidget* parent = nullptr);

    HistoryPanelView* historyPanel() const { return m_history; }
    // The assistant panel while it is shown, else null.
    AIPanelView* assistantPanel() const { return m_assistantSlot->panel(); }
    bool historyShown() const;
    bool assistantShown() const;
    double assistantWidth() const { return m_assistantSlot->panelWidth(); }
    void setAssistantWidth(double width);

private:
    void refresh();
    void followSelection();
    void rebuildAssistant();

    AppState& m_state;
    AssistantConversations& m_conversations;
    QHBoxLayout* m_layout = nullptr;
    QWidget* m_historyBlock = nullptr;
    HistoryPanelView* m_history = nullptr;
    AssistantPanelSlot* m_assistantSlot = nullptr;
};

} // namespace vorel

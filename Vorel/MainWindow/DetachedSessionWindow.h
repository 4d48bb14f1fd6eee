#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QMenuBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vorel {

class AppState;
class AssistantConversations;
class DetachedPanels;
class HistoryStore;
class SessionDragChip;
class TerminalSession;
class ThemeStore;

// A window that shows one torn-off session: a header with the drag chip,
// the assistant and history buttons and "Back to Tabs", over the session's
// own terminal, and right of them the session's own history and assistant
// panels. The terminal widget is borrowed, never owned: the window
// takes it from the registry when it opens and gives it back before it goes.
// It follows the central state: when the session leaves the torn-off set
// (docked, or closed) the window closes itself. Closing the window docks the
// session; minimising or hiding it does not.
class DetachedSessionWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 400;

    // `history` and `conversations` may be null: the window then has no
    // such panel and its button stays disabled.
    DetachedSessionWindow(AppState& state, ThemeStore* themes, const QUuid& sessionId,
        HistoryStore* history = nullptr, AssistantConversations* conversations = nullptr);
    ~DetachedSessionWindow() override;

    const QUuid& sessionId() const { return m_sessionId; }
    SessionDragChip* dragChip() const { return m_chip; }
    QPushButton* dockButton() const { return m_dock; }
    QToolButton* assistantButton() const { return m_assistant; }
    QToolButton* historyButton() const { return m_history; }
    // The side panels; null when the session was gone at once.
    DetachedPanels* panels() const { return m_panels; }
    // The terminal widget while this window holds it, else null.
    QWidget* borrowedView() const;

    // The window's menu bar, at its top; null without one.
    void setMenuBar(QMenuBar* menuBar);
    QMenuBar* menuBar() const { return m_menuBar; }

    // "Back to Tabs".
    void dock();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<TerminalSession> session() const;
    void follow();
    void refresh();
    void giveViewBack();
    void paintBackground();
    void showPanelFlags();

    AppState& m_state;
    ThemeStore* m_themes;
    QUuid m_sessionId;
    SessionDragChip* m_chip;
    QToolButton* m_assistant;
    QToolButton* m_history;
    QPushButton* m_dock;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    QPointer<QWidget> m_view;
    DetachedPanels* m_panels = nullptr;
    QMenuBar* m_menuBar = nullptr;
};

} // namespace vorel

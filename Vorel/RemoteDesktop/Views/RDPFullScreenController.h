#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;

namespace vorel {

class RDPFrameStore;
class RDPFullScreenWindow;

// Opens and closes one session's full-screen window. While it is open, a
// watch over the application's keys gives the ways out: Ctrl+Alt+Enter,
// Esc twice within 0.6 s (the first goes to the remote computer), and the
// application's own commands (Ctrl+Shift+N, T, P), which leave full screen
// and then run. The window also closes once the session is no longer
// connected. When it closes, drawing goes back to the session view.
class RDPFullScreenController : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 doubleEscapeMs = 600;

    RDPFullScreenController(RDPFrameStore* store, bool swapMouse, QObject* parent = nullptr);
    ~RDPFullScreenController() override;

    // Opens the window, or leaves full screen when it is open.
    void toggle();
    void exit();
    RDPFullScreenWindow* window() const;
    bool isOpen() const { return !window_.isNull(); }

    // Runs after the window closed (the session view takes the frames back).
    std::function<void()> onClosed;

    // The watch's decision for a key press: true when it is swallowed.
    bool handleKeyPress(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowClosed();
    void storeChanged();
    // Runs the application's command for those keys in another window.
    void runApplicationShortcut(QKeyCombination keys);

    QPointer<RDPFrameStore> store_;
    bool swapMouse_;
    QPointer<RDPFullScreenWindow> window_;
    std::optional<qint64> lastEscape_;
    // A key event reaches the watch once per widget it is offered to.
    const QEvent* lastEvent_ = nullptr;
    quint64 lastEventTime_ = 0;
};

} // namespace vorel

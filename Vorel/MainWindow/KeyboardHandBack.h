#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace vorel {

// Gives the keyboard back when one of the application's windows on top of
// another (a sheet, a dialog, a detached session window) goes away while it
// had the keyboard. Without a window manager X hands the focus to no one, and
// a window manager may hand it to a window whose focus widget is gone: either
// way the window's shortcuts stay dead until the user clicks a terminal.
//
// The keyboard goes back to the window that had it when the closing one came
// up: a sheet of the main window opened from a torn-off session's window
// gives it back to that window, so the next command runs in the shell the
// user was typing into. When that window is gone, or nothing had the keyboard
// then, it goes to the closing window's parent, else to the main window. The
// window is raised and activated, and its session's terminal takes the keys.
class KeyboardHandBack : public QObject {
public:
    // focusSession gives the keyboard to the session shown in the window
    // passed (the main window or a detached session window).
    KeyboardHandBack(QWidget& mainWindow, std::function<void(QWidget&)> focusSession);
    ~KeyboardHandBack() override;

    KeyboardHandBack(const KeyboardHandBack&) = delete;
    KeyboardHandBack& operator=(const KeyboardHandBack&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A window that comes and goes over the others (not the main window,
    // not a menu or a tooltip).
    bool watches(const QWidget& window) const;
    void remember(QWidget& shown);
    QPointer<QWidget> takeOpener(QWidget& closing);
    struct Handing {
        QPointer<QWidget> opener;
        QPointer<QWidget> parent;
        unsigned shownBefore = 0;
    };
    void handBack(const Handing& handing);

    // Each window shown, with the window that had the keyboard at that moment.
    struct Opened {
        QPointer<QWidget> window;
        QPointer<QWidget> opener;
    };

    QWidget& m_mainWindow;
    std::function<void(QWidget&)> m_focusSession;
    std::vector<Opened> m_opened;
    // Windows shown so far.
    unsigned m_shown = 0;
};

} // namespace vorel

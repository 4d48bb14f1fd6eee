#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vorel {

// Gives the keyboard back when one of the application's windows on top of
// another (a sheet, a dialog, a detached session window) goes away while it
// had the keyboard. Without a window manager X hands the focus to no one, and
// a window manager may hand it to a window whose focus widget is gone: either
// way the window's shortcuts stay dead until the user clicks a terminal. The
// window that remains (the closed one's parent, else the main window) is
// activated and its session's terminal takes the keys.
class KeyboardHandBack : public QObject {
public:
    // focusSession gives the keyboard to the session shown in the window passed.
    KeyboardHandBack(QWidget& mainWindow, std::function<void(QWidget&)> focusSession);
    ~KeyboardHandBack() override;

    KeyboardHandBack(const KeyboardHandBack&) = delete;
    KeyboardHandBack& operator=(const KeyboardHandBack&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handBack(QPointer<QWidget> remaining);

    QWidget& m_mainWindow;
    std::function<void(QWidget&)> m_focusSession;
};

} // namespace vorel

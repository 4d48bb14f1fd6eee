#pragma once

#include "Terminal/PromptMarks.h"
#include "Terminal/TerminalEngine.h"
#include "Terminal/TerminalTheme.h"

#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace vorel {

class TerminalViewDelegate;

// What a session asks of its terminal view: the view layer implements it
// and keeps one view per session, for the session's life. The session feeds
// it output and reads what the capture and the history need; the view
// reports keys, pastes and replies back through the delegate.
class SessionTerminal {
public:
    virtual ~SessionTerminal() = default;

    // Host output, and how much of it the view has not consumed yet.
    virtual void feed(QByteArrayView bytes) = 0;
    virtual void processPendingOutput() = 0;
    virtual qint64 pendingOutputBytes() const = 0;
    // Stops (and resumes) processing output, so that no more replies are made.
    virtual void setOutputHeld(bool held) = 0;
    // Called with the bytes consumed whenever the view catches up.
    virtual void setOutputConsumedHandler(std::function<void(qint64 bytes)> handler) = 0;
    // Called between slices while a turn of the event loop parses output: a
    // source that has more at hand feeds it then, so parsing does not stop
    // for a turn while the source refills.
    virtual void setOutputPullHandler(std::function<void()> handler) = 0;

    virtual void setDelegate(TerminalViewDelegate* delegate) = 0;
    virtual void setOptionAsMeta(bool on) = 0;
    virtual void registerOscHandler(int code, TerminalEngine::OscHandler handler) = 0;
    // Called after each line feed of output has been drawn, while set.
    virtual void setLineFeedWatcher(std::function<void()> watcher) = 0;
    virtual const TerminalEngine& engine() const = 0;
    virtual bool isAtBottom() const = 0;
    virtual int columns() const = 0;
    virtual int rows() const = 0;

    // Focus: taken only while the view's window is shown.
    virtual void focusIfShown() = 0;
    virtual bool hasFocus() const = 0;
    virtual QString selectedText() const = 0;

    // Appearance: the theme is applied only when it differs from the last one.
    virtual void applyTheme(const TerminalTheme& theme, const QString& fontName, double fontSize) = 0;
    // The user's terminal settings (scrollback, mouse, Alt as Meta, cursor).
    virtual void applyTerminalSettings() = 0;
    // The visual bell: the foreground colour as background while on.
    virtual void setBellFlash(bool on) = 0;
    // Scrolls to the previous or next prompt mark; false when there is none.
    virtual bool jumpToPromptMark(PromptMarks& marks, PromptMarks::Direction direction) = 0;

    // The desktop around the view.
    virtual void beep() = 0;
    virtual void setClipboardText(const QString& text) = 0;
    virtual void openLink(const QString& link) = 0;
};

// Makes the terminal of a new session; installed by the view layer.
using SessionTerminalFactory = std::function<std::unique_ptr<SessionTerminal>(const QUuid& sessionId)>;
void setSessionTerminalFactory(SessionTerminalFactory factory);
std::unique_ptr<SessionTerminal> makeSessionTerminal(const QUuid& sessionId);

} // namespace vorel

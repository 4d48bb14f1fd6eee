#pragma once

#include "Terminal/LocalProcess.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/TerminalViewDelegate.h"

#include <functional>

namespace vorel {

// The terminal view of a local shell: runs a process on a pseudo-terminal
// and is its own delegate. Size changes resize the pseudo-terminal; links,
// the bell and clipboard copies have built-in behaviour (open with the
// desktop, the system beep, the clipboard) that an owner may replace with its
// own hooks.
//
// Every chunk sent to the process (typed, pasted, a terminal reply or an
// application send through send()) passes `onSend` exactly once, with its
// origin, before the process gets it.
class VorelLocalTerminalView : public TerminalView, private TerminalViewDelegate {
    Q_OBJECT

public:
    explicit VorelLocalTerminalView(QWidget* parent = nullptr, QSize initialSize = QSize(800, 480));
    ~VorelLocalTerminalView() override;

    // Throws LocalProcessError.
    void startProcess(const QString& executable, const QStringList& arguments, const QStringList& environment,
        const QString& executionName, const QString& workingDirectory);
    void terminate() { process_.terminate(); }
    bool isProcessRunning() const { return process_.isRunning(); }
    pid_t processId() const { return process_.processId(); }
    // Whether the pseudo-terminal echoes what is typed (its ECHO flag), and
    // whether it reads whole lines (off while a line editor reads keys).
    bool echoEnabled() const { return process_.terminalModes().echo; }
    LocalProcess::TerminalModes terminalModes() const { return process_.terminalModes(); }

    void send(const QByteArray& bytes, SendOrigin origin) override;

    std::function<void(const QByteArray& bytes, SendOrigin origin)> onSend;
    // Replace the built-in behaviour when set.
    std::function<void(const QString& link)> onOpenLink;
    std::function<void()> onBell;
    std::function<void(const QByteArray& bytes)> onClipboardCopy;

Q_SIGNALS:
    // Once, when the process started here has ended (exit status, or 128 +
    // the signal that ended it).
    void processTerminated(int exitCode);

protected:
    void pullOutput() override;

private:
    void sizeChanged(TerminalView& view, int columns, int rows) override;
    void send(TerminalView& view, const QByteArray& bytes, SendOrigin origin) override;
    void requestOpenLink(TerminalView& view, const QString& link) override;
    void bell(TerminalView& view) override;
    void clipboardCopy(TerminalView& view, const QByteArray& bytes) override;

    LocalProcess process_;
};

} // namespace vorel

/*
 * Joins a local process to the terminal view in both directions. Process output is fed to the
 * view, and reading pauses and resumes with the amount still queued there. Bytes for the process
 * go through the public send(), which shows them to onSend and then writes them. The view is its
 * own delegate, so the private overrides handle resizes, links, the bell and clipboard copies.
 */
#include "Terminal/Views/VorelLocalTerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QUrl>

namespace vorel {

namespace {
// Output waiting in the view beyond this stops reading from the process
// until the view has caught up below the lower mark.
constexpr qint64 pauseAbove = 1024 * 1024;
// The gap between the marks keeps reading from flipping on and off around one value: with 700 KiB
// queued, reading stays as it was, paused or running.
constexpr qint64 resumeBelow = 256 * 1024;
} // namespace

VorelLocalTerminalView::VorelLocalTerminalView(QWidget* parent, QSize initialSize)
    : TerminalView(parent, initialSize)
{
    setDelegate(this);
    connect(&process_, &LocalProcess::dataReceived, this, [this](const QByteArray& bytes) {
        feed(bytes);
        if (pendingOutputBytes() > pauseAbove) process_.setReadPaused(true);
    });
    connect(this, &TerminalView::outputConsumed, this, [this] {
        if (pendingOutputBytes() < resumeBelow) process_.setReadPaused(false);
    });
    connect(&process_, &LocalProcess::finished, this, [this](int exitCode) {
        // Consumes what is still queued first, so that whoever handles the signal finds the
        // process's last output already in the terminal.
        processPendingOutput();
        Q_EMIT processTerminated(exitCode);
    });
}

VorelLocalTerminalView::~VorelLocalTerminalView()
{
    // The base destructor runs after process_ and the hooks are gone, so the delegate pointer must
    // not lead back here by then.
    setDelegate(nullptr);
}

void VorelLocalTerminalView::startProcess(const QString& executable, const QStringList& arguments,
    const QStringList& environment, const QString& executionName, const QString& workingDirectory)
{
    LocalProcess::Options options;
    options.executable = executable;
    options.arguments = arguments;
    options.environment = environment;
    options.executionName = executionName;
    options.workingDirectory = workingDirectory;
    options.columns = columns();
    options.rows = rows();
    process_.start(options);
}

void VorelLocalTerminalView::pullOutput()
{
    // A pseudo-terminal holds only a few KiB: drained while the view parses,
    // the program keeps writing instead of waiting for the next turn.
    if (pendingOutputBytes() <= pauseAbove) process_.readAvailableNow();
}

void VorelLocalTerminalView::send(const QByteArray& bytes, SendOrigin origin)
{
    if (bytes.isEmpty()) return;
    if (onSend) onSend(bytes, origin);
    process_.write(bytes);
}

void VorelLocalTerminalView::sizeChanged(TerminalView&, int columns, int rows)
{
    process_.resize(columns, rows);
}

void VorelLocalTerminalView::send(TerminalView&, const QByteArray& bytes, SendOrigin origin)
{
    // Joins the delegate's route to the public send(), so these bytes meet onSend there and must
    // not be passed to it here as well.
    send(bytes, origin);
}

void VorelLocalTerminalView::requestOpenLink(TerminalView&, const QString& link)
{
    if (onOpenLink) {
        onOpenLink(link);
        return;
    }
    const QUrl url(link, QUrl::StrictMode);
    // Text such as "notes.txt" parses as a valid relative URL, so the scheme check is what keeps
    // it from being opened.
    if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

void VorelLocalTerminalView::bell(TerminalView&)
{
    if (onBell) {
        onBell();
        return;
    }
    QApplication::beep();
}

void VorelLocalTerminalView::clipboardCopy(TerminalView&, const QByteArray& bytes)
{
    if (onClipboardCopy) {
        onClipboardCopy(bytes);
        return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return;
    QGuiApplication::clipboard()->setText(text);
}

} // namespace vorel

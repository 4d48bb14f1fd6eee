/*
 * Carries a signal out of its handler and into the Qt event loop through a pipe. The handler
 * writes the signal's number, the notifier wakes on the read end, and drain() turns the waiting
 * bytes into one terminationRequested. The write end and the previous handlers are process-wide,
 * so only one of these objects may exist at a time.
 */
#include "App/TerminationSignals.h"

#include "Core/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vorel {

namespace {

// The write end of the pipe, read by the signal handler; -1 when none is installed.
volatile sig_atomic_t signalPipeWriteEnd = -1;
struct sigaction previousTerm {};
struct sigaction previousInt {};

extern "C" void onTerminationSignal(int signalNumber)
{
    // The handler can interrupt code that has yet to check errno after a failed call, and write()
    // may overwrite it.
    const int savedErrno = errno;
    const int fd = signalPipeWriteEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    // Non-blocking matters at both ends: a full pipe can't hang the handler, and the read loop in
    // drain() ends once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log::write(log::Tag::vorel, QStringLiteral("Sinyal borusu açılamadı: %1").arg(errno));
        return;
    }
    m_readEnd = fds[0];
    signalPipeWriteEnd = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
}

TerminationSignals::~TerminationSignals()
{
    // Without a pipe the constructor replaced no handlers, so there is nothing to put back.
    if (m_readEnd < 0) return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    const int writeEnd = signalPipeWriteEnd;
    signalPipeWriteEnd = -1;
    // The notifier has to go before the descriptor it watches is closed.
    m_notifier.reset();
    ::close(writeEnd);
    ::close(m_readEnd);
}

void TerminationSignals::drain()
{
    unsigned char byte = 0;
    // Signals that arrive together give one request, carrying the latest: bytes 15 and then 2 emit
    // terminationRequested(2).
    int last = 0;
    while (::read(m_readEnd, &byte, 1) == 1) last = byte;
    if (last != 0) Q_EMIT terminationRequested(last);
}

} // namespace vorel

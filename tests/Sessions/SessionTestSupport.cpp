/*
 * Gives session tests a clock moved by hand, waits that keep the Qt event loop running, and ways
 * to read a terminal's text or write to a device. Scheduled jobs wait in time order and run only
 * inside advance(). The text readers find the terminal by the session's id, so its view must still
 * be registered.
 */
#include "SessionTestSupport.h"

#include "support/SpinUntil.h"

#include "Sessions/TerminalSession.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace vorel::test {

void ManualClock::schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> job)
{
    jobs_.emplace(now_ + delay, Job{now_ + delay, context, std::move(job)});
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    const TimePoint target = now_ + step;
    while (!jobs_.empty() && jobs_.begin()->first <= target) {
        // The job leaves the queue before it runs, so it may schedule others, and those due by the
        // target still run in this call. Its own due time becomes now_, so their delays count from
        // there.
        auto node = jobs_.extract(jobs_.begin());
        now_ = node.key();
        if (node.mapped().context) node.mapped().job();
    }
    now_ = target;
}

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    return spinUntil(condition, int(timeout.count()));
}

void pumpFor(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
}

QString terminalText(const TerminalSession& session)
{
    TerminalView* view = TerminalViewRegistry::view(session.id());
    // Output not yet parsed would otherwise be missing from the text.
    view->processPendingOutput();
    const TerminalEngine& engine = view->engine();
    return engine.textBetween({0, 0}, {engine.columns() - 1, engine.lineCount() - 1});
}

int occurrences(const TerminalSession& session, const QString& text)
{
    return int(terminalText(session).count(text));
}

void writeToPath(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace vorel::test

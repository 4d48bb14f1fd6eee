// Runs the real program: a second launch, quitting by signal, and the
// clean-exit cycle across a killed run.
#include "App/SingleInstance.h"
#include "Core/UserDefaults.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using vorel::SingleInstance;
using vorel::UserDefaults;

namespace {

// Each wait gets this limit for itself: starting, becoming ready, ending, and going away after a
// kill.
constexpr int startTimeoutMs = 60000;

// One run of the program, stopped with SIGKILL if a test leaves it running.
class VorelRun {
public:
    // The first word of the wrapper becomes the program to start and the binary the last argument.
    // With an empty wrapper the binary itself is taken out and no arguments are left.
    explicit VorelRun(QStringList wrapper = {}, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        // Standard error joins standard output, so output() finds a log line whichever of the two
        // it was written to.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(environment);
        QStringList arguments = wrapper;
        arguments.append(QStringLiteral(VOREL_BINARY));
        m_process.start(arguments.takeFirst(), arguments);
        EXPECT_TRUE(m_process.waitForStarted(startTimeoutMs)) << m_process.errorString().toStdString();
    }
    ~VorelRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // The wait after the kill makes sure the process is gone before the next test starts,
            // as a survivor would still answer on the instance socket.
            m_process.kill();
            m_process.waitForFinished(startTimeoutMs);
        }
    }

    // With a wrapper this is the wrapper's process. It is 0 once the process has ended, and a
    // signal sent to 0 would reach the test's own process group, so ask only while it runs.
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Ready once it answers on its instance socket: by then the central state
    // exists and the signal handlers are in place.
    bool waitUntilReady()
    {
        // Gives up at once when the process dies instead of using up the minute. Whoever listens
        // on the path can answer, so the result speaks for this run only while no other one is
        // alive.
        const QDeadlineTimer deadline(startTimeoutMs);
        while (!deadline.hasExpired()) {
            if (!running()) return false;
            QLocalSocket socket;
            socket.connectToServer(SingleInstance::socketPath());
            if (socket.waitForConnected(500)) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Waits for the end; true when the process exited on its own with that status.
    bool exitsWith(int status)
    {
        // Call it once per run, because QProcess also answers false for an end it has already
        // seen. A process ended by a signal counts as a crash, so its exit code is not looked at.
        if (!m_process.waitForFinished(startTimeoutMs)) return false;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == status;
    }

    // Reading drains the process's buffer, so the text is collected and every call returns all
    // output so far.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }

private:
    QProcess m_process;
    QString m_output;
};

// "vorel.cleanExit" as the file on disk holds it.
QJsonValue storedCleanExit()
{
    // The program writes this value from another process, so the file is read directly. A missing
    // file and a missing key both give Undefined, which equals neither expected value below.
    QFile file(UserDefaults::path());
    if (!file.open(QIODevice::ReadOnly)) return QJsonValue::Undefined;
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("vorel.cleanExit"));
}

// A stored value is wrapped in an object that names its type, so a bare false in the file would
// not match.
const QJsonValue cleanExitFalse = QJsonObject{{QStringLiteral("bool"), false}};
const QJsonValue cleanExitTrue = QJsonObject{{QStringLiteral("bool"), true}};
// Both texts must stay equal to what the program prints, or the checks that a line is absent lose
// their meaning.
const QString promptLine = QStringLiteral("çökme raporu önerilecek");
const QString uncleanLine = QStringLiteral("temiz kapanmadı");

TEST(Process, SecondLaunchBringsTheFirstForwardAndExits)
{
    VorelRun first;
    ASSERT_TRUE(first.waitUntilReady()) << first.output().toStdString();

    VorelRun second;
    EXPECT_TRUE(second.exitsWith(0)) << second.output().toStdString();
    EXPECT_TRUE(first.running());

    ::kill(pid_t(first.pid()), SIGTERM);
    // The output is read after the end, when the line printed for the second launch is sure to
    // have arrived.
    ASSERT_TRUE(first.exitsWith(0)) << first.output().toStdString();
    EXPECT_TRUE(first.output().contains(QStringLiteral("ana pencere öne getiriliyor"))) << first.output().toStdString();
    EXPECT_EQ(storedCleanExit(), cleanExitTrue);
}

TEST(Process, TerminationSignalsQuitCleanly)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        VorelRun run;
        ASSERT_TRUE(run.waitUntilReady()) << run.output().toStdString();
        // The flag is already false on disk while the program runs, so a kill at any later moment
        // leaves a trace.
        EXPECT_EQ(storedCleanExit(), cleanExitFalse);
        ::kill(pid_t(run.pid()), signalNumber);
        ASSERT_TRUE(run.exitsWith(0)) << run.output().toStdString();
        EXPECT_EQ(storedCleanExit(), cleanExitTrue);
        // After a clean quit the next start offers nothing.
        VorelRun next;
        ASSERT_TRUE(next.waitUntilReady());
        ::kill(pid_t(next.pid()), SIGTERM);
        ASSERT_TRUE(next.exitsWith(0));
        EXPECT_FALSE(next.output().contains(uncleanLine)) << next.output().toStdString();
    }
}

TEST(Process, KilledRunIsDetectedAtTheNextStart)
{
    const struct {
        const char* what;
        QVariant crashPrompt; // invalid: absent
        bool prompts;
    } rows[] = {{"crash prompts by default", {}, true}, {"crash prompts off", false, false}};
    // The program reads the same settings file as this test, so the prompt setting has to be
    // stored before the start. The row without a value removes whatever an earlier row left.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.crashPrompt.isValid())
            UserDefaults::setValue(QStringLiteral("vorel.crashPrompt"), row.crashPrompt);
        else
            UserDefaults::remove(QStringLiteral("vorel.crashPrompt"));
        {
            VorelRun killed;
            ASSERT_TRUE(killed.waitUntilReady()) << killed.output().toStdString();
            ::kill(pid_t(killed.pid()), SIGKILL);
            // This also waits until the killed process is gone, so the next start finds no living
            // instance to hand over to.
            EXPECT_FALSE(killed.exitsWith(0));
        }
        EXPECT_EQ(storedCleanExit(), cleanExitFalse);

        VorelRun next; // takes over the lock and socket the killed run left behind
        ASSERT_TRUE(next.waitUntilReady()) << next.output().toStdString();
        ::kill(pid_t(next.pid()), SIGTERM);
        ASSERT_TRUE(next.exitsWith(0)) << next.output().toStdString();
        EXPECT_TRUE(next.output().contains(uncleanLine)) << next.output().toStdString();
        // The unclean end is logged in both rows; the setting only decides whether a report is
        // offered.
        EXPECT_EQ(next.output().contains(promptLine), row.prompts) << next.output().toStdString();
        EXPECT_EQ(storedCleanExit(), cleanExitTrue);
    }
}

// The children of a process, as the kernel lists them.
std::vector<pid_t> childrenOf(qint64 pid)
{
    // The list ends in a blank, so the last part after the split is empty, converts to 0 and is
    // dropped. Only children started by the process's main thread appear here, and a file that
    // cannot be opened gives an empty list.
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> children;
    if (!file.open(QIODevice::ReadOnly)) return children;
    for (const QByteArray& part : file.readAll().split(' '))
        if (const int child = part.trimmed().toInt(); child > 0) children.push_back(child);
    return children;
}

TEST(Process, RunUnderADebuggerNeverOffersTheCrashReport)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
    UserDefaults::setValue(QStringLiteral("vorel.cleanExit"), false); // as a killed run leaves it

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0")); // leak checks need ptrace
    // The -f option follows threads and child processes too, the trace itself goes to /dev/null to
    // keep it out of the captured output, and "--" ends strace's own options before the binary
    // follows.
    VorelRun traced({strace, QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("--")},
               environment);
    ASSERT_TRUE(traced.waitUntilReady()) << traced.output().toStdString();
    const std::vector<pid_t> children = childrenOf(traced.pid());
    ASSERT_EQ(children.size(), 1u);
    // The started process is strace, so the program is its only child and the signal below has to
    // go there. strace then ends with the status of the program, which is what exitsWith(0) sees.
    const pid_t vorel = children.front();
    QFile status(QStringLiteral("/proc/%1/status").arg(vorel));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QByteArray statusText = status.readAll();
    // Shows that the tracer is really attached; otherwise the missing log line at the end would
    // prove nothing about debuggers.
    ASSERT_FALSE(statusText.contains("TracerPid:\t0\n")) << "not traced: " << statusText.constData();

    ::kill(vorel, SIGTERM);
    EXPECT_TRUE(traced.exitsWith(0)) << traced.output().toStdString();
    EXPECT_FALSE(traced.output().contains(uncleanLine)) << traced.output().toStdString();
    EXPECT_EQ(storedCleanExit(), cleanExitTrue);
}

} // namespace

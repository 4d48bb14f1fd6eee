// The local shell's byte path: a real /bin/sh on a pseudo-terminal whose
// output is read on a thread of its own. Every byte arrives once and in
// order, nothing arrives while reading is paused, output written just before
// the end comes before the end, and closing in the middle of a flood neither
// hangs nor touches what is gone.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/LocalProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/wait.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// Random bytes of every value: a raw terminal passes them unchanged.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

class LocalProcessTest : public ::testing::Test {
protected:
    QString writeFile(const QByteArray& bytes)
    {
        const QString path = directory.filePath(QStringLiteral("output-%1").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // /bin/sh turns its terminal raw (no output processing, no echo), then
    // runs the script.
    static LocalProcess::Options shell(const QString& script)
    {
        LocalProcess::Options options;
        options.executable = QStringLiteral("/bin/sh");
        options.arguments = {QStringLiteral("-c"), QStringLiteral("stty raw -echo; ") + script};
        options.environment = {QStringLiteral("PATH=/usr/bin:/bin")};
        options.workingDirectory = QDir::tempPath();
        return options;
    }

    static bool processGone(pid_t pid)
    {
        // Reaped (by the process's watch or its background reaper): no
        // longer a child, and no such process.
        return pumpUntil([pid] { return ::kill(pid, 0) < 0 && errno == ESRCH; }, std::chrono::seconds(30));
    }

    QTemporaryDir directory;
    int files = 0;
};

} // namespace

TEST_F(LocalProcessTest, EveryByteArrivesOnceInOrderAndNothingWhilePaused)
{
    // An eager reader takes everything as it comes; a slow one pauses above
    // 1 MiB waiting and resumes below 256 KiB, as a terminal catching up does.
    const QByteArray expected = randomBytes(6 * 1024 * 1024 + 4093, 31);
    const QString file = writeFile(expected);
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow reader" : "eager reader");
        LocalProcess process;
        QByteArray received;
        qint64 waiting = 0;
        bool paused = false;
        int deliveredWhilePaused = 0;
        int ends = 0;
        int exitCode = -1;
        qsizetype receivedAtEnd = -1; // without pauses, everything comes before the end
        QObject::connect(&process, &LocalProcess::dataReceived, [&](const QByteArray& bytes) {
            if (paused) ++deliveredWhilePaused;
            received += bytes;
            waiting += bytes.size();
            if (slow && waiting > 1024 * 1024) process.setReadPaused(paused = true);
        });
        QObject::connect(&process, &LocalProcess::finished, [&](int code) {
            ++ends;
            exitCode = code;
            receivedAtEnd = received.size();
        });
        // The slow reader works through what waits a slice at a time.
        QTimer consumer;
        QObject::connect(&consumer, &QTimer::timeout, [&] {
            waiting = std::max<qint64>(0, waiting - 64 * 1024);
            if (paused && waiting < 256 * 1024) process.setReadPaused(paused = false);
        });
        if (slow) consumer.start(1);

        process.start(shell(QStringLiteral("cat '%1'; exit 7").arg(file)));
        ASSERT_TRUE(pumpUntil([&] { return ends > 0 && received.size() >= expected.size(); }, std::chrono::seconds(60)))
            << received.size() << " of " << expected.size();
        pumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected) << "bytes lost, repeated or out of order";
        EXPECT_EQ(deliveredWhilePaused, 0);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(exitCode, 7);
        if (!slow) {
            EXPECT_EQ(receivedAtEnd, expected.size());
        }
    }
}

TEST_F(LocalProcessTest, OutputWrittenJustBeforeTheEndIsHandedOnBeforeTheEnd)
{
    // The end and the last output race each other to the main thread; the
    // output must win every time. Many short programs give the race its chances.
    const QByteArray expected = randomBytes(96 * 1024, 5);
    const QString file = writeFile(expected);
    for (int round = 0; round < 25; ++round) {
        LocalProcess process;
        QByteArray received;
        std::optional<QByteArray> atEnd;
        QObject::connect(&process, &LocalProcess::dataReceived, [&](const QByteArray& bytes) { received += bytes; });
        QObject::connect(&process, &LocalProcess::finished, [&](int) { atEnd = received; });
        process.start(shell(QStringLiteral("cat '%1'; exit 3").arg(file)));
        ASSERT_TRUE(pumpUntil([&] { return atEnd.has_value(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(*atEnd == expected) << "round " << round << ": " << atEnd->size() << " of " << expected.size();
    }
}

TEST_F(LocalProcessTest, ClosingInTheMiddleOfAFloodEndsTheProgramWithoutHanging)
{
    // /bin/sh with cat of a large file, closed while output streams in:
    // while deliveries are queued, while reading is paused with output
    // waiting, and right after a resize. Queued deliveries to the closed
    // process must come to nothing.
    const QString file = writeFile(randomBytes(16 * 1024 * 1024, 42));
    enum class Close { destroy, terminateThenDestroy, destroyWhilePaused, destroyAfterResize };
    for (const Close how : {Close::destroy, Close::terminateThenDestroy, Close::destroyWhilePaused, Close::destroyAfterResize}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto process = std::make_unique<LocalProcess>();
        qint64 received = 0;
        QObject::connect(process.get(), &LocalProcess::dataReceived, [&](const QByteArray& bytes) { received += bytes.size(); });
        process->start(shell(QStringLiteral("while :; do cat '%1'; done").arg(file)));
        const pid_t pid = process->processId();
        ASSERT_TRUE(pumpUntil([&] { return received > 2 * 1024 * 1024; }, std::chrono::seconds(60)));
        switch (how) {
        case Close::destroy: break;
        case Close::terminateThenDestroy: process->terminate(); break;
        case Close::destroyWhilePaused:
            process->setReadPaused(true);
            pumpFor(std::chrono::milliseconds(50)); // the reader fills up to its bound and waits
            break;
        case Close::destroyAfterResize: process->resize(57, 13); break;
        }
        process.reset();
        pumpFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(processGone(pid));
    }
}

TEST_F(LocalProcessTest, ALocalSessionClosedDuringAFloodShutsDownCleanly)
{
    // The whole local path: login shell, transport, terminal, with the
    // terminal far behind the program when the session goes.
    const QString file = writeFile(randomBytes(32 * 1024 * 1024, 7).toBase64());
    const QString script = directory.filePath(QStringLiteral("flood"));
    QFile shellScript(script);
    ASSERT_TRUE(shellScript.open(QIODevice::WriteOnly));
    shellScript.write("#!/bin/sh\nexec cat '" + file.toLocal8Bit() + "'\n");
    shellScript.close();
    ASSERT_TRUE(shellScript.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("SHELL", script.toLocal8Bit());

    for (const bool disconnectFirst : {false, true}) {
        HistoryStore history;
        auto session = TerminalSession::initLocal(QStringLiteral("Local"), &history);
        session->startLocalShell();
        const pid_t pid = session->localProcess().processId();
        ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).size() > 1000; }, std::chrono::seconds(60)));
        if (disconnectFirst) session->disconnect();
        session.reset();
        pumpFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(processGone(pid));
    }
}

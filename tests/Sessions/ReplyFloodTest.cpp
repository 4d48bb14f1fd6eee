// A host that floods the terminal with cursor-position requests and never
// reads the replies: what waits unsent stays bounded, for a local program on
// a pseudo-terminal and for a serial line on one.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "Sessions/TerminalSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

constexpr qint64 requests = 2 * 1024 * 1024;
constexpr qint64 bound = 64 * 1024;
const QByteArray request = QByteArrayLiteral("\033[6n");

// Pumps until the session holds its output for replies (or the waiting
// replies pass the bound), then for a number of further rounds, and returns
// the most input seen waiting unsent. `step` feeds the flood each round.
qint64 peakUnsent(TerminalSession& session, const std::function<void()>& step = [] {})
{
    qint64 peak = 0;
    const auto look = [&] {
        step();
        peak = std::max(peak, session.unsentInputBytes());
        return peak > bound;
    };
    EXPECT_TRUE(pumpUntil([&] { return look() || session.outputHeldForReplies(); }, std::chrono::seconds(60)));
    int rounds = 0;
    pumpUntil([&] { return look() || ++rounds > 100; });
    return peak;
}

} // namespace

TEST(ReplyFlood, ALocalProgramThatNeverReadsGetsBoundedReplies)
{
    QTemporaryDir directory;
    const QString script = directory.filePath(QStringLiteral("flood"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nstty raw -echo\n"
               "python3 -c 'import os\nfor _ in range(" + QByteArray::number(requests / 65536)
               + "): os.write(1, b\"\\033[6n\" * 65536)'\nexec sleep 600\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("SHELL", script.toLocal8Bit());

    HistoryStore history;
    auto session = TerminalSession::initLocal(QStringLiteral("Local"), &history);
    session->startLocalShell();
    const qint64 peak = peakUnsent(*session);
    EXPECT_TRUE(session->outputHeldForReplies());
    EXPECT_LE(peak, bound);
    EXPECT_GT(peak, 0);
}

TEST(ReplyFlood, ASerialPeerThatNeverReadsGetsBoundedReplies)
{
    // The line's far end is a pseudo-terminal master held here: it writes
    // requests as fast as the line takes them and reads nothing.
    const int far = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far, 0);
    ASSERT_EQ(::grantpt(far), 0);
    ASSERT_EQ(::unlockpt(far), 0);
    SSHConnection connection;
    connection.proto = ConnectionProtocol::serial;
    SerialSettings settings;
    settings.device = QString::fromLocal8Bit(::ptsname(far));
    settings.baudRate = 115200;
    connection.serial = settings;

    HistoryStore history;
    auto session = TerminalSession::initSerial(connection, &history);
    session->startSerial();
    ASSERT_TRUE(session->state().is(SSHConnectionState::Case::connected));

    const QByteArray block = request.repeated(4096);
    qint64 sent = 0;
    qsizetype offset = 0;
    const qint64 peak = peakUnsent(*session, [&] {
        while (sent < requests * request.size()) {
            const ssize_t n = ::write(far, block.constData() + offset, size_t(block.size() - offset));
            if (n <= 0) return;
            sent += n;
            offset = (offset + n) % block.size();
        }
    });
    EXPECT_TRUE(session->outputHeldForReplies());
    EXPECT_LE(peak, bound);
    EXPECT_GT(peak, 0);
    session->disconnect();
    ::close(far);
}

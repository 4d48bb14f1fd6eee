// A host that floods the terminal with cursor-position requests and never
// reads the replies: what waits unsent stays bounded, for a local program on
// a pseudo-terminal, for a serial line on one and for a shell behind sshd.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "Sessions/TerminalSession.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// A shell script that turns its terminal raw, writes the flood and then
// sleeps without reading a byte.
QByteArray floodScript()
{
    return "stty raw -echo\n"
           "python3 -c 'import os\nfor _ in range(" + QByteArray::number(requests / 65536)
        + "): os.write(1, b\"\\033[6n\" * 65536)'\nexec sleep 600\n";
}

} // namespace

TEST(ReplyFlood, ALocalProgramThatNeverReadsGetsBoundedReplies)
{
    QTemporaryDir directory;
    const QString script = directory.filePath(QStringLiteral("flood"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + floodScript());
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

TEST(ReplyFlood, AnSSHShellThatNeverReadsGetsBoundedReplies)
{
    // The login shell floods as soon as it starts; the session signs in
    // with the default key file.
    SshdFixture sshd;
    writeTextFile(sshd.home() + "/.bash_profile", floodScript().toStdString());
    const auto key = sshd.generateUserKey("ed25519");
    const auto folder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(key.privatePath, folder / "id_ed25519", std::filesystem::copy_options::overwrite_existing);
    SSHService::installAsFactory();
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QString::fromStdString(sshd.host());
    connection.port = sshd.port();
    connection.username = QString::fromStdString(sshd.userName());
    connection.authType = SSHAuthType::systemKey;

    HistoryStore history;
    auto session = TerminalSession::initSSH(connection, &history);
    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::connected); }))
        << terminalText(*session).toStdString();
    // The server's side takes replies into its channel window and the
    // pseudo-terminal for a while, so the session may hold and resume a few
    // times; once those are full it stays held with the rest waiting here,
    // within the bound.
    qint64 peak = peakUnsent(*session);
    EXPECT_TRUE(pumpUntil([&] {
        peak = std::max(peak, session->unsentInputBytes());
        return session->outputHeldForReplies();
    }));
    EXPECT_LE(peak, bound);
    EXPECT_GT(peak, 0);
    session->disconnect();
    VorelHostKeyDelegate::setAsker(nullptr);
    setSSHServiceFactory(nullptr);
}

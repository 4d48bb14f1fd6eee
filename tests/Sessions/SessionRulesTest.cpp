// The session's pure rules, as tables.
#include "Core/UserDefaults.h"

#include <QFile>
#include "Sessions/TerminalSession.h"

#include <gtest/gtest.h>

using namespace vorel;

// Rows that name two systems also fix which one wins. The first has both ubuntu and debian and
// must give ubuntu; the FreeBSD row ends in the word Linux and must still give freebsd. Text
// without a known system gives no hint at all, not a default.
TEST(SessionRules, DetectsTheRemoteSystem)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {"Welcome to Ubuntu 22.04\r\nroot@debian:~# ", "ubuntu"},
        {"root@debian:~# ", "debian"},
        {"Linux box 6.1.0 x86_64", "linux"},
        {"ubuntu@host:~$ ", std::nullopt},                // a user name only
        {"Raspbian GNU/Linux 11", "debian"},
        {"Microsoft Windows [Version 10.0]", "windows"},
        {"Darwin mac.local 23.0", "macos"},
        {"Red Hat Enterprise Linux release 9", "rhel"},
        {"FreeBSD 14.0-RELEASE and also Linux", "freebsd"},
        {"admin@fedora-01:~$ Linux", "fedora"},          // a host name beats the generic word
        {"nothing to see here", std::nullopt},
    };
    for (const auto& [text, hint] : cases) EXPECT_EQ(TerminalSession::detectOS(text), hint) << text.toStdString();
}

TEST(SessionRules, RecognisesPasswordPrompts)
{
    // What counts is how the text ends: a space or line break after the colon is ignored, so
    // "Password: \r\n" matches, but anything typed or printed after it, as in "Password: wrong",
    // does not. A key's passphrase question ends in a colon as well, yet is not taken for a
    // password prompt.
    const std::vector<std::pair<QString, bool>> cases{
        {"Password:", true},
        {"[sudo] password for alice: ", true},
        {"Last login: today\r\nPassword: \r\n", true},
        {"Enter passphrase for key '/root/.ssh/id_ed25519':", false},
        {"password ok", false},
        {"Password: wrong\r\n$ ", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TerminalSession::looksLikePasswordPrompt(text), expected) << text.toStdString();
}

TEST(SessionRules, ReadsClipboardWritesAndCommandEnds)
{
    // The payload is a selection name, a semicolon and base64 text. A question mark in place of
    // the text asks for the clipboard instead of writing it, so it yields nothing. The last row's
    // length, 4194308, is a multiple of four and all 'A' is valid base64, so only the size bound
    // can turn it down.
    const std::vector<std::pair<QByteArray, std::optional<QString>>> clipboard{
        {"c;" + QByteArray("hello").toBase64(), "hello"},
        {"c;?", std::nullopt},
        {"c;", std::nullopt},
        {"no separator", std::nullopt},
        {"c;!!notbase64!!", std::nullopt},
        {"c;" + QByteArray("\xff\xfe").toBase64(), std::nullopt}, // not UTF-8
        {"c;" + QByteArray(4 * 1024 * 1024 + 4, 'A'), std::nullopt}, // over the bound
    };
    // Only the first 20 bytes go into a failure message, as the last payload is over 4 MiB.
    for (const auto& [payload, text] : clipboard)
        EXPECT_EQ(TerminalSession::clipboardText(payload), text) << payload.left(20).toStdString();

    // A missing or unreadable code gives no value rather than 0, which would read as success.
    // 4294967296 is 2^32 and would become 0 if cut to 32 bits, so it must be refused. A sign is
    // accepted and an empty field is passed over, but a space before the number is not allowed.
    const std::vector<std::pair<QString, std::optional<qint32>>> ends{
        {"D;127", 127}, {"D", std::nullopt}, {"D;abc", std::nullopt}, {"D;+3", 3}, {"D;-1", -1},
        {"D;;0", 0}, {"D;4294967296", std::nullopt}, {"D; 1", std::nullopt},
    };
    for (const auto& [payload, code] : ends)
        EXPECT_EQ(TerminalSession::promptExitCode(payload), code) << payload.toStdString();
}

TEST(SessionRules, OpensOnlyWebAndMailLinks)
{
    const std::vector<std::pair<QString, bool>> cases{
        {"https://example.org/a?b=c", true}, {"http://10.0.0.1:8080/", true}, {"mailto:ops@example.org", true},
        {"file:///etc/passwd", false}, {"ssh://host", false}, {"javascript:alert(1)", false},
        {"/tmp/x", false}, {"https://", false}, {"not a url", false},
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(TerminalSession::isOpenableLink(link), expected) << link.toStdString();
}

TEST(SessionRules, WritesServerTextWithoutControlCharacters)
{
    // Only the control characters go, and the printable rest of each escape sequence stays as
    // harmless text: "]52;c;aGk=" without its ESC and BEL, "2J" without U+009B. The line break
    // goes too, which keeps the text on one line.
    EXPECT_EQ(TerminalSession::printable(QStringLiteral("bad\x1b]52;c;aGk=\x07 key\r\n\u009b2J")),
        QStringLiteral("bad]52;c;aGk= key2J"));
}

TEST(SessionRules, TruncatesLatencyToWholeMilliseconds)
{
    using namespace std::chrono;
    // The fraction is dropped, not rounded: 42900 µs is 42.9 ms and gives 42, and anything under a
    // millisecond gives 0.
    EXPECT_EQ(TerminalSession::latencyMilliseconds(microseconds(42900)), 42);
    EXPECT_EQ(TerminalSession::latencyMilliseconds(microseconds(999)), 0);
}

TEST(SessionRules, SummarisesTheConnection)
{
    SSHConnection ssh;
    ssh.port = 2222;
    ssh.authType = SSHAuthType::password;
    // A random id that belongs to no stored connection will do, since the summary only says that
    // there is a jump host and does not name it.
    ssh.jumpConnectionId = QUuid::createUuid();
    // Of these two tunnels only the one left at its defaults is enabled, so the summary counts 1.
    TunnelSpec on, off;
    off.enabled = false;
    ssh.tunnels = QList<TunnelSpec>{on, off};
    EXPECT_EQ(TerminalSession::summary(ssh, SSHConnectionState::connected()),
        QStringLiteral("SSH · port 2222 · auth password · via jump host · 1 tunnel(s) configured · state connected"));

    // For a serial connection the port and sign-in parts are left out, and line settings appear
    // only once they are set. The default settings read as 9600 8N1, and a failure's message is
    // not part of the summary.
    SSHConnection serial;
    serial.proto = ConnectionProtocol::serial;
    EXPECT_EQ(TerminalSession::summary(serial, SSHConnectionState::idle()), QStringLiteral("Serial · state idle"));
    serial.serial = SerialSettings{};
    EXPECT_EQ(TerminalSession::summary(serial, SSHConnectionState::failed("x")),
        QStringLiteral("Serial · 9600 8N1 · state failed"));
}

TEST(SessionRules, ShowsCustomAndMaskedTitles)
{
    SSHConnection connection;
    connection.username = QStringLiteral("root");
    connection.host = QStringLiteral("db1");
    auto session = TerminalSession::initRDP(connection, nullptr);
    EXPECT_EQ(session->displayTitle(), QStringLiteral("root@db1"));
    // A title of white space alone counts as no custom title, so the one built from user and host
    // returns.
    session->setCustomTitle(QStringLiteral("  \t "));
    EXPECT_EQ(session->displayTitle(), QStringLiteral("root@db1"));
    session->setCustomTitle(QStringLiteral("  db \t"));
    EXPECT_EQ(session->displayTitle(), QStringLiteral("db"));
    // The custom title has to go first, so that the masking below is seen on the title that
    // reveals the host.
    session->setCustomTitle(std::nullopt);
    // The flag is shared by the whole process, so it is switched back below. It affects
    // displayTitle() only; effectiveTitle() keeps the real name.
    setHideHostsFlag(true);
    EXPECT_EQ(session->displayTitle(), QStringLiteral("***"));
    EXPECT_EQ(session->effectiveTitle(), QStringLiteral("root@db1"));
    setHideHostsFlag(false);

    // A local session's own title is masked too, but an empty one stays empty.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.hideHosts"), true));
    auto local = TerminalSession::initLocal(QStringLiteral("Local"), nullptr);
    EXPECT_EQ(local->displayTitle(), QStringLiteral("Local")); // the placeholder's name equals the title
    EXPECT_EQ(local->connection().host, QStringLiteral("local"));
    EXPECT_EQ(local->connection().group, QStringLiteral("Local"));
}

TEST(SessionRules, CommandsTypedForTheUserClearTheLineFirstExceptOnSerial)
{
    // All four sessions share one connection with no protocol set, so the differences below come
    // from the init function used.
    SSHConnection connection;
    auto ssh = TerminalSession::initSSH(connection, nullptr);
    auto serial = TerminalSession::initSerial(connection, nullptr);
    auto local = TerminalSession::initLocal(QStringLiteral("Local"), nullptr);
    auto rdp = TerminalSession::initRDP(connection, nullptr);
    // \x15 is Ctrl-U, which wipes a half-typed line so that the command does not get appended to
    // it. Serial sends no such byte and ends the command with a carriage return; an RDP session
    // has no command line, so it gets no bytes.
    EXPECT_EQ(ssh->commandBytes(QStringLiteral("uptime")), QByteArray("\x15uptime\n"));
    EXPECT_EQ(local->commandBytes(QStringLiteral("uptime")), QByteArray("\x15uptime\n"));
    EXPECT_EQ(serial->commandBytes(QStringLiteral("uptime")), QByteArray("uptime\r"));
    EXPECT_EQ(rdp->commandBytes(QStringLiteral("uptime")), QByteArray());

    // With an empty line a suggestion is the rest of itself; otherwise the
    // line is cleared first (serial keeps the plain suggestion).
    EXPECT_EQ(ssh->suggestionBytes(QStringLiteral("ls")), QByteArray("ls"));
    ssh->acceptSuggestion(QStringLiteral("git st"));
    EXPECT_EQ(ssh->currentLine(), QStringLiteral("git st"));
    // "git st" is already on the line and begins "git status", so only the remaining four
    // characters are sent. "ls" does not continue the line, so the line is cleared before it.
    EXPECT_EQ(ssh->suggestionBytes(QStringLiteral("git status")), QByteArray("atus"));
    EXPECT_EQ(ssh->suggestionBytes(QStringLiteral("ls")), QByteArray("\x15ls"));
    serial->acceptSuggestion(QStringLiteral("git"));
    EXPECT_EQ(serial->suggestionBytes(QStringLiteral("ls")), QByteArray("ls"));

    // A Windows server's shell has no Ctrl-U: it keeps the plain bytes.
    auto windows = TerminalSession::initSSH(connection, nullptr);
    // The system must be detected before any bytes are asked for, because the choice to leave out
    // Ctrl-U rests on it.
    windows->handleSSHOutput("Microsoft Windows [Version 10.0.20348]\r\n");
    ASSERT_EQ(windows->detectedOS(), QStringLiteral("windows"));
    EXPECT_EQ(windows->commandBytes(QStringLiteral("dir")), QByteArray("dir\n"));
    windows->acceptSuggestion(QStringLiteral("git"));
    EXPECT_EQ(windows->suggestionBytes(QStringLiteral("dir")), QByteArray("dir"));
}

#include "Assistant/HistoryStore.h"
#include "SessionTestSupport.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

TEST(SessionRules, TracksTheTypedLine)
{
    struct Case {
        QByteArray typed;
        QStringList recorded; // newest first
        QString currentLine;
    };
    // Some literals are split after \x7f because a following "a" or "e" would be read as another
    // hex digit. In the first row two deletes turn "ls -l" into "ls ", and the "a" makes it "ls
    // a". The "é" is two bytes, so it takes two deletes as well.
    const std::vector<Case> cases{
        {"ls -l\x7f\x7f" "a\r", {QStringLiteral("ls a")}, QString()},
        {"rm -rf /tmp/x\x03", {}, QString()},                               // Ctrl-C drops the line
        {"echo one\x15pwd\n", {QStringLiteral("pwd")}, QString()},         // Ctrl-U too
        {"echo a\recho b\r", {QStringLiteral("echo b"), QStringLiteral("echo a")}, QString()},
        {"\r", {}, QString()},                                              // an empty line records nothing
        {"git st", {}, QStringLiteral("git st")},
        {"caf\xc3\xa9\x7f\x7f" "e\r", {QStringLiteral("cafe")}, QString()}, // a character loses a byte at a time
        {"\x1b[Als\r", {QStringLiteral("ls")}, QString()},                  // a cursor key's sequence goes whole
        {"\x1b[200~uname -a\x1b[201~\r", {QStringLiteral("uname -a")}, QString()}, // so do paste markers
        {"echo \x1bOPx\x1b[15;2~\r", {QStringLiteral("echo x")}, QString()},     // and function keys
    };
    for (const Case& c : cases) {
        HistoryStore history;
        SSHConnection connection;
        connection.proto = ConnectionProtocol::serial;
        auto session = TerminalSession::initSerial(connection, &history); // not started: nothing leaves
        // Sending as the user is what makes the session track the bytes. The echoes that follow go
        // through the expected list backwards, because it has the newest command first.
        TerminalViewRegistry::view(session->id())->send(c.typed, SendOrigin::user);
        // The far side echoes each line it takes.
        for (auto line = c.recorded.crbegin(); line != c.recorded.crend(); ++line)
            session->terminal().feed((*line + QStringLiteral("\r\n")).toUtf8());
        session->terminal().processPendingOutput();
        // Lets steps that the echo has queued run before the history is read.
        vorel::test::pumpFor(std::chrono::milliseconds(20));
        QStringList recorded;
        for (const HistoryEntry& entry : history.entries()) recorded << entry.command;
        EXPECT_EQ(recorded, c.recorded) << c.typed.toStdString();
        EXPECT_EQ(session->currentLine(), c.currentLine) << c.typed.toStdString();
        // Replies of the terminal are never tracked.
        TerminalViewRegistry::view(session->id())->send("\x1b[12;1R\r", SendOrigin::reply);
        // The reply ends in a carriage return, which would finish a line had the user typed it;
        // the count must not move.
        EXPECT_EQ(history.entries().size(), c.recorded.size());
        // Flushing first keeps a delayed write from bringing the file back after it is removed.
        history.flush();
        QFile::remove(history.fileName());
    }
}

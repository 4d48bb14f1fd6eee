// Lines typed into SSH sessions against OpenSSH's sshd, straight on loopback
// and through a relay that delays every byte 300 ms both ways (a long link,
// where the shell's echo comes well after the Return): keys typed ahead of a
// prompt, input the far side keeps hidden, and ordinary commands.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include "support/SshdFixture.h"
#include "support/TcpRelay.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace vorel;
using namespace vorel::test;

namespace {

enum class Link { direct, slow };

std::string linkName(Link link)
{
    return link == Link::direct ? "straight link" : "link delaying every byte 300 ms";
}

// A login shell and how its prompt reads on the terminal.
struct Shell {
    const char* name;
    std::optional<std::string> loginShell; // none: bash
    std::string file;                      // written into the home folder
    std::string text;
    QString prompt; // as the terminal shows it, without trailing blanks
};

// bash marks where its prompt starts (OSC 133 A) and each command's end;
// zsh also marks where its prompt ends (OSC 133 B).
const Shell bashWithMarks{"bash with prompt marks", std::nullopt, ".bash_profile",
    "PS1='bash$ '\n"
    "PROMPT_COMMAND='printf \"\\033]133;D;%s\\007\\033]133;A\\007\" \"$?\"'\n",
    QStringLiteral("bash$")};
const Shell zshWithMarks{"zsh with prompt marks", "/usr/bin/zsh", ".zshrc",
    "PS1=$'%{\\e]133;A\\a%}zsh%# %{\\e]133;B\\a%}'\n"
    "precmd() { print -n \"\\e]133;D;$?\\a\" }\n",
    QStringLiteral("zsh#")};
const Shell plainBash{"bash", std::nullopt, ".bash_profile", "PS1='$ '\n", QStringLiteral("$")};

class SshTypedLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SSHService::installAsFactory();
        VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    }

    void TearDown() override
    {
        if (session) session->disconnect();
        session.reset();
        relay.reset();
        sshd.reset();
        VorelHostKeyDelegate::setAsker(nullptr);
        setSSHServiceFactory(nullptr);
    }

    // Starts the shell behind the link and waits for its first prompt.
    void open(const Shell& shell, Link link)
    {
        if (session) session->disconnect();
        session.reset();
        relay.reset();
        SshdOptions options;
        options.loginShell = shell.loginShell;
        sshd = std::make_unique<SshdFixture>(options);
        writeTextFile(sshd->home() + "/" + shell.file, shell.text);
        const auto key = sshd->generateUserKey("ed25519");
        const auto folder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(key.privatePath, folder / "id_ed25519",
            std::filesystem::copy_options::overwrite_existing);
        int port = sshd->port();
        if (link == Link::slow) {
            TcpRelayOptions slow;
            slow.delayMs = 300;
            relay = std::make_unique<TcpRelay>(port, slow);
            port = relay->port();
        }
        SSHConnection connection;
        connection.id = QUuid::createUuid();
        connection.host = QString::fromStdString(sshd->host());
        connection.port = port;
        connection.username = QString::fromStdString(sshd->userName());
        connection.authType = SSHAuthType::systemKey;
        connection.createdAt = QDateTime::currentDateTimeUtc();
        history.clear();
        session = TerminalSession::initSSH(connection, &history);
        session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::connected); },
            std::chrono::seconds(60))) << terminalText(*session).toStdString();
        ASSERT_TRUE(waitFor(shell.prompt)) << terminalText(*session).toStdString();
    }

    void type(const QByteArray& bytes) { TerminalViewRegistry::view(session->id())->send(bytes, SendOrigin::user); }

    bool waitFor(const QString& text, int count = 1)
    {
        return pumpUntil([&] { return occurrences(*session, text) >= count; }, std::chrono::seconds(60));
    }

    bool waitForNewest(const QString& command)
    {
        return pumpUntil([&] { return !history.entries().isEmpty() && history.entries().front().command == command; },
            std::chrono::seconds(60));
    }

    QStringList commands() const
    {
        QStringList list;
        for (const HistoryEntry& entry : history.entries()) list << entry.command;
        return list;
    }

    HistoryStore history;
    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<TcpRelay> relay;
    std::shared_ptr<TerminalSession> session;
};

} // namespace

// Keys typed while a command runs: the shell reads the ones waiting for it as
// the start of its next line and draws them again after its prompt, so they
// begin the next command; keys a running program took begin nothing.
TEST_F(SshTypedLinesTest, KeysTypedAheadBeginTheNextLineOnlyWhenTheShellDrawsThemAgain)
{
    for (const Shell* shell : {&bashWithMarks, &zshWithMarks}) {
        for (const Link link : {Link::direct, Link::slow}) {
            SCOPED_TRACE(std::string(shell->name) + ", " + linkName(link));
            open(*shell, link);
            if (HasFatalFailure()) return;

            type("sleep 3\r");
            ASSERT_TRUE(waitForNewest(QStringLiteral("sleep 3"))) << terminalText(*session).toStdString();
            type("ls");
            // The prompt is back with the keys drawn after it.
            ASSERT_TRUE(waitFor(shell->prompt + QStringLiteral(" ls"))) << terminalText(*session).toStdString();
            ASSERT_TRUE(pumpUntil([&] { return session->currentLine() == QStringLiteral("ls"); }))
                << terminalText(*session).toStdString();
            type(" -d /\r");
            ASSERT_TRUE(pumpUntil([&] { return history.entries().size() == 2 && history.entries().front().exitCode; },
                std::chrono::seconds(60))) << terminalText(*session).toStdString();
            EXPECT_EQ(history.entries().front().command, QStringLiteral("ls -d /"));
            EXPECT_EQ(history.entries().front().output, QStringLiteral("/")) << terminalText(*session).toStdString();

            type("echo cat-$((6*7)); cat\r");
            ASSERT_TRUE(waitFor(QStringLiteral("cat-42"))) << terminalText(*session).toStdString();
            // Z reaches cat with the first Ctrl-D, which it prints back; the
            // second ends it.
            type("Z\x04");
            ASSERT_TRUE(waitFor(QStringLiteral("ZZ"))) << terminalText(*session).toStdString();
            const int prompts = occurrences(*session, shell->prompt);
            type("\x04");
            ASSERT_TRUE(waitFor(shell->prompt, prompts + 1)) << terminalText(*session).toStdString();
            ASSERT_TRUE(pumpUntil([&] { return session->currentLine().isEmpty(); }))
                << session->currentLine().toStdString() << "\n" << terminalText(*session).toStdString();
            type("echo ne");
            EXPECT_TRUE(pumpUntil([&] { return session->currentLine() == QStringLiteral("echo ne"); }));
            type("xt\r");
            ASSERT_TRUE(waitForNewest(QStringLiteral("echo next"))) << terminalText(*session).toStdString();
            EXPECT_EQ(commands(), (QStringList{QStringLiteral("echo next"), QStringLiteral("echo cat-$((6*7)); cat"),
                                      QStringLiteral("ls -d /"), QStringLiteral("sleep 3")}));
        }
    }
}

// Input the far side does not show (echo turned off by the program reading
// it) is never recorded, whatever its prompt says; the next command is.
TEST_F(SshTypedLinesTest, InputTheFarSideKeepsHiddenIsNeverRecorded)
{
    struct Prompt {
        const char* name;
        QByteArray command;
        QString prompt;
        QByteArray secret;
        QString answered; // shows once the program has read the secret
    };
    const std::vector<Prompt> prompts{
        {"key passphrase", "read -s -p \"Enter passphrase for key '/k': \" v; echo; echo \"len-${#v}\"",
            QStringLiteral("Enter passphrase for key '/k':"), "correct-horse-1", QStringLiteral("len-15")},
        {"verification code", "read -s -p 'Verification code: ' v; echo; echo \"len-${#v}\"",
            QStringLiteral("Verification code:"), "493817", QStringLiteral("len-6")},
        // Nothing after the secret: the next prompt follows on its row.
        {"PIN", "read -s -p 'PIN: ' v", QStringLiteral("PIN:"), "2580", QStringLiteral("PIN: $")},
        {"German sudo", "read -s -p '[sudo] Passwort für root: ' v; echo; echo \"len-${#v}\"",
            QStringLiteral("Passwort für root:"), "geheim-42", QStringLiteral("len-9")},
        {"password", "read -s -p 'Password: ' v; echo; echo \"len-${#v}\"", QStringLiteral("Password:"), "hunter2",
            QStringLiteral("len-7")},
    };
    for (const Link link : {Link::direct, Link::slow}) {
        SCOPED_TRACE(linkName(link));
        open(plainBash, link);
        if (HasFatalFailure()) return;
        QStringList expected;
        int row = 0;
        for (const Prompt& prompt : prompts) {
            SCOPED_TRACE(prompt.name);
            type(prompt.command + "\r");
            // The command's echo names the prompt too.
            ASSERT_TRUE(waitFor(prompt.prompt, 2)) << terminalText(*session).toStdString();
            type(prompt.secret + "\r");
            ASSERT_TRUE(waitFor(prompt.answered)) << terminalText(*session).toStdString();
            const QString next = QStringLiteral("echo next-%1").arg(++row);
            type(next.toUtf8() + "\r");
            ASSERT_TRUE(waitForNewest(next)) << terminalText(*session).toStdString();
            expected = QStringList{next, QString::fromUtf8(prompt.command)} + expected;
            EXPECT_EQ(commands(), expected);
            for (const HistoryEntry& entry : history.entries()) {
                EXPECT_FALSE(entry.command.contains(QString::fromUtf8(prompt.secret))) << entry.command.toStdString();
                EXPECT_FALSE(entry.output.value_or(QString()).contains(QString::fromUtf8(prompt.secret)));
            }
        }
    }
}

// Over a long link the echo comes after the Return: lines typed at once,
// key by key, two in one go, or edited with a cursor key are recorded all
// the same, in order, each with its output.
TEST_F(SshTypedLinesTest, OrdinaryCommandsOverALongLinkAreRecorded)
{
    open(plainBash, Link::slow);
    if (HasFatalFailure()) return;
    type("echo one-$((0+1))\r");
    ASSERT_TRUE(waitForNewest(QStringLiteral("echo one-$((0+1))"))) << terminalText(*session).toStdString();

    for (const char key : QByteArray("echo two-$((1+1))\r")) type(QByteArray(1, key));
    ASSERT_TRUE(waitForNewest(QStringLiteral("echo two-$((1+1))"))) << terminalText(*session).toStdString();

    type("echo three-$((1+2))\recho four-$((2+2))\r");
    ASSERT_TRUE(waitForNewest(QStringLiteral("echo four-$((2+2))"))) << terminalText(*session).toStdString();

    // "echo ab", a step left, "X": the shell runs echo aXb.
    type("echo ab\x1b[DX\r");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).trimmed().endsWith(QStringLiteral("aXb\n$")); },
        std::chrono::seconds(60))) << terminalText(*session).toStdString();
    type("\r"); // without prompt marks the output is attached at the next line
    ASSERT_TRUE(pumpUntil([&] { return history.entries().size() == 5 && history.entries().front().output; },
        std::chrono::seconds(60))) << terminalText(*session).toStdString();
    EXPECT_EQ(history.entries().front().output, QStringLiteral("aXb"));
    EXPECT_EQ(commands().mid(1), (QStringList{QStringLiteral("echo four-$((2+2))"),
                                     QStringLiteral("echo three-$((1+2))"), QStringLiteral("echo two-$((1+1))"),
                                     QStringLiteral("echo one-$((0+1))")}));
    const QStringList outputs{QStringLiteral("four-4"), QStringLiteral("three-3"), QStringLiteral("two-2")};
    for (int i = 0; i < outputs.size(); ++i) EXPECT_EQ(history.entries()[i + 1].output, outputs[i]);
}

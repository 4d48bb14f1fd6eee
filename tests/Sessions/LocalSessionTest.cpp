// Local shell sessions against a real bash on a pseudo-terminal.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/LocalProcess.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <cerrno>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// A login bash with a plain prompt that marks each command's end the way
// shell integration does.
class LocalSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("SHELL", "/bin/bash");
        QFile profile(QDir::home().filePath(QStringLiteral(".bash_profile")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("PS1='ready$ '\n"
                      "PROMPT_COMMAND='printf \"\\033]133;D;%s\\007\\033]133;A\\007\" $?'\n");
    }

    std::shared_ptr<TerminalSession> startShell(const QString& title = QStringLiteral("Local"))
    {
        auto session = TerminalSession::initLocal(title, &history);
        session->startLocalShell();
        EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("ready$")); }))
            << terminalText(*session).toStdString();
        return session;
    }

    // Delivers the resize the view would get when shown.
    static void resizeView(TerminalSession& session, int columns, int rows)
    {
        TerminalView& view = *TerminalViewRegistry::view(session.id());
        const TerminalFont& font = view.terminalFont();
        const QSize size(static_cast<int>(font.cellWidth() * columns) + 1, static_cast<int>(font.cellHeight() * rows) + 1);
        QResizeEvent resized(size, view.size());
        view.resize(size);
        QApplication::sendEvent(&view, &resized);
        ASSERT_EQ(view.columns(), columns);
    }

    static void type(TerminalSession& session, const QByteArray& bytes)
    {
        TerminalViewRegistry::view(session.id())->send(bytes, SendOrigin::user);
    }

    QStringList commands() const
    {
        QStringList list;
        for (const HistoryEntry& entry : history.entries()) list << entry.command;
        return list;
    }

    HistoryStore history;
};

// The end of a session's shell as its process reports it: how often, and with what code.
struct ShellEnd {
    explicit ShellEnd(const TerminalSession& session)
    {
        QObject::connect(&session.localProcess(), &LocalProcess::finished, [this](int code) {
            ++count;
            exitCode = code;
        });
    }
    int count = 0;
    int exitCode = -1;
};

bool processGone(pid_t pid)
{
    // Reaped: no longer our child, and no such process.
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && ::kill(pid, 0) < 0 && errno == ESRCH;
}

} // namespace

TEST_F(LocalSessionTest, StartsTheLoginShellExchangesBytesAndEnds)
{
    // The inherited environment goes whole, with the terminal's identity
    // replacing inherited values and a language only where none is set.
    qputenv("TERM", "dumb");
    qunsetenv("LANG");
    qputenv("VOREL_INHERITED", "kept");
    auto session = startShell();
    EXPECT_TRUE(session->state().is(SSHConnectionState::Case::connected));
    type(*session, "echo \"[$0] $TERM $COLORTERM $LANG $VOREL_INHERITED\"\r");
    EXPECT_TRUE(pumpUntil([&] {
        return terminalText(*session).contains(QStringLiteral("[-bash] xterm-256color truecolor C.UTF-8 kept"));
    })) << terminalText(*session).toStdString();
    EXPECT_EQ(commands(), QStringList{QStringLiteral("echo \"[$0] $TERM $COLORTERM $LANG $VOREL_INHERITED\"")});

    session->disconnect();
    EXPECT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::disconnected); }));
    EXPECT_EQ(session->state().text, QStringLiteral("exited"));
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("[process exited]")));
}

TEST_F(LocalSessionTest, WithoutSHELLStartsTheAccountsShellAndKeepsTheUsersLanguage)
{
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_shell);
    const QString shell = QString::fromLocal8Bit(account->pw_shell);
    if (QFileInfo(shell).fileName() != QStringLiteral("bash")) GTEST_SKIP() << "the account's shell is not bash";
    qunsetenv("SHELL");
    qputenv("LANG", "POSIX");
    auto session = startShell();
    type(*session, "echo \"[$0] $LANG\"\r");
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("[-bash] POSIX")); }))
        << terminalText(*session).toStdString();
    session->disconnect();
}

TEST_F(LocalSessionTest, CapturesEachCommandsOutputAndExitCode)
{
    auto session = startShell();
    type(*session, "printf 'one\\ntwo\\n'; false\r");
    ASSERT_TRUE(pumpUntil([&] { return !history.entries().isEmpty() && history.entries().front().exitCode; }));
    EXPECT_EQ(history.entries().front().command, QStringLiteral("printf 'one\\ntwo\\n'; false"));
    EXPECT_EQ(history.entries().front().output, QStringLiteral("one\ntwo"));
    EXPECT_EQ(history.entries().front().exitCode, 1);
    // The shell's prompt marks and the submitted line both mark prompts.
    EXPECT_TRUE(pumpUntil([&] { return session->promptMarks().marks.size() >= 2; }));

    // A command run for the user clears the half-typed line first.
    type(*session, "garbage");
    session->runCommand(QStringLiteral("  echo ran-$((6*7))  \n"));
    ASSERT_TRUE(pumpUntil([&] { return history.entries().front().command == QStringLiteral("echo ran-$((6*7))")
                                        && history.entries().front().exitCode == 0; }));
    EXPECT_EQ(history.entries().front().output, QStringLiteral("ran-42"));
    EXPECT_FALSE(terminalText(*session).contains(QStringLiteral("garbageecho")));
    EXPECT_EQ(session->currentLine(), QString());
}

// A command line longer than a row, sent before the shell has echoed any of
// it (typed for the user, or a whole line arriving at once as over a slow
// link): its output begins below the last row of the wrapped echo, found from
// the shell's start mark or from the echoed line's end. With neither (echo
// off, no marks) the row below the line as sent is taken, which is right
// when nothing was echoed.
TEST_F(LocalSessionTest, TheOutputOfALineLongerThanARowBeginsBelowItsWrappedEcho)
{
    const QString rc = QDir::home().filePath(QStringLiteral("capture.rc"));
    const QString shell = QDir::home().filePath(QStringLiteral("capture-shell"));
    struct Case {
        const char* name;
        QByteArray rcText; // empty: bash --norc
        QString output;
    };
    const QByteArray marks = "PS1='ready$ '\n"
                             "PROMPT_COMMAND='printf \"\\033]133;D;%s\\007\\033]133;A\\007\" $?'\n";
    const std::vector<Case> cases{
        {"no marks", {}, QStringLiteral("OWNER_MARK_2\nsecond-5-line-of-output")},
        {"prompt and end marks", marks, QStringLiteral("OWNER_MARK_2\nsecond-5-line-of-output")},
        {"command start mark", marks + "PS0='\\e]133;C\\a'\n", QStringLiteral("OWNER_MARK_2\nsecond-5-line-of-output")},
        // The line editor still ends the line it does not show.
        {"echo off", "PS1='ready$ '\nstty -echo\n", QStringLiteral("OWNER_MARK_2\nsecond-5-line-of-output")},
    };
    const QString command = QStringLiteral("printf '%s\\n' OWNER_MARK_$((1+1)) second-$((2+3))-line-of-output");
    for (const Case& c : cases) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (typed ? ", typed at once" : ", run for the user"));
            QFile script(shell);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(c.rcText.isEmpty()
                    ? QByteArray("#!/bin/sh\nexport PS1='ready$ '\nexec /bin/bash --norc --noprofile\n")
                    : "#!/bin/sh\nexec /bin/bash --noprofile --rcfile " + QFile::encodeName(rc) + "\n");
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile rcFile(rc);
            ASSERT_TRUE(rcFile.open(QIODevice::WriteOnly));
            rcFile.write(c.rcText);
            rcFile.close();
            qputenv("SHELL", QFile::encodeName(shell));

            history.clear();
            auto session = TerminalSession::initLocal(QStringLiteral("Local"), &history);
            resizeView(*session, 40, 12);
            session->startLocalShell();
            ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("ready$")); }));
            if (typed)
                type(*session, command.toUtf8() + "\r");
            else
                session->runCommand(command);
            ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("ready$")) >= 2; }))
                << terminalText(*session).toStdString();
            // Without an end mark the output is attached when the next line is sent.
            type(*session, "\r");
            ASSERT_TRUE(pumpUntil([&] { return history.entries().front().output.has_value(); }))
                << terminalText(*session).toStdString();
            EXPECT_EQ(history.entries().front().command, command);
            EXPECT_EQ(history.entries().front().output, c.output) << terminalText(*session).toStdString();
            session->disconnect();
            ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::disconnected); }));
        }
    }
}

// With a shell that marks its prompts, keys typed while a command runs (into
// the program, or read ahead) never begin the next command line.
TEST_F(LocalSessionTest, KeysTypedIntoARunningProgramDoNotJoinTheNextCommand)
{
    auto session = startShell();
    type(*session, "cat\r");
    ASSERT_TRUE(pumpUntil([&] {
        const auto modes = session->localProcess().terminalModes();
        return modes.echo && modes.canonical;
    }));
    // Z reaches cat with the first Ctrl-D; the second ends it.
    type(*session, "Z");
    type(*session, "\x04");
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("ZZ")) == 1; }))
        << terminalText(*session).toStdString();
    type(*session, "\x04");
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("ready$")) >= 2; }));
    ASSERT_TRUE(pumpUntil([&] { return session->currentLine().isEmpty(); }));
    type(*session, "echo ne");
    EXPECT_TRUE(pumpUntil([&] { return session->currentLine() == QStringLiteral("echo ne"); }));
    type(*session, "xt\r");
    ASSERT_TRUE(pumpUntil([&] { return history.entries().front().exitCode.has_value()
                                        && history.entries().front().command != QStringLiteral("cat"); }));
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("echo next"), QStringLiteral("cat")}));
}

TEST_F(LocalSessionTest, APasswordTypedWithEchoOffIsNotRecorded)
{
    auto session = startShell();
    type(*session, "read -s -p 'Password: ' pw; echo got-${#pw}\r");
    // The echoed command line holds the prompt's text too, and the shell's
    // line editor also reads with echo off (key by key): wait for the prompt
    // itself and for read's own state, echo off with whole lines.
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("Password:")) >= 2; }))
        << terminalText(*session).toStdString();
    ASSERT_TRUE(pumpUntil([&] {
        const auto modes = session->localProcess().terminalModes();
        return !modes.echo && modes.canonical;
    }));
    type(*session, "hunter2\r");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("got-7")); }));
    pumpUntil([&] { return history.entries().front().exitCode.has_value(); });
    EXPECT_EQ(commands(), QStringList{QStringLiteral("read -s -p 'Password: ' pw; echo got-${#pw}")});
    // The command that asked keeps its capture: its output is attached at its end.
    EXPECT_EQ(history.entries().front().exitCode, 0);
}

TEST_F(LocalSessionTest, BroadcastReachesEveryOtherShellOnceWithoutReplies)
{
    ConnectionStore connections;
    ThemeStore themes;
    AppState state(&connections, &history, &themes);
    state.openLocalTerminal();
    state.openLocalTerminal();
    ASSERT_EQ(state.sessions().size(), 2u);
    auto a = state.sessions()[0];
    auto b = state.sessions()[1];
    EXPECT_EQ(a->title(), QStringLiteral("Local"));
    EXPECT_EQ(b->title(), QStringLiteral("Local 2"));
    for (const auto& s : {a, b})
        ASSERT_TRUE(pumpUntil([&] { return terminalText(*s).contains(QStringLiteral("ready$")); }));

    state.setBroadcastInput(true);
    // A multi-byte character split over two chunks must arrive whole.
    type(*a, "echo bc-$((40+2))-\xc3");
    type(*a, "\xa9\r");
    for (const auto& s : {a, b})
        ASSERT_TRUE(pumpUntil([&] { return occurrences(*s, QStringLiteral("bc-42-\u00e9")) >= 1; }))
            << terminalText(*s).toStdString();
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(occurrences(*a, QStringLiteral("bc-42-\u00e9")), 1) << terminalText(*a).toStdString();
    EXPECT_EQ(occurrences(*b, QStringLiteral("bc-42-\u00e9")), 1) << terminalText(*b).toStdString();

    // A's terminal answers a cursor-position query; the reply stays with A.
    state.setBroadcastInput(false);
    type(*a, "printf 'q\\033[6n'; sleep 0.3\r");
    pumpFor(std::chrono::milliseconds(50)); // the copy step runs (and finds broadcast off)
    state.setBroadcastInput(true);
    ASSERT_TRUE(pumpUntil([&] { return history.entries().front().command.startsWith(QStringLiteral("printf"))
                                        && history.entries().front().exitCode; }));
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(b->currentLine(), QString());
    EXPECT_EQ(occurrences(*b, QStringLiteral("printf")), 0);
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("printf 'q\\033[6n'; sleep 0.3"),
                              QStringLiteral("echo bc-$((40+2))-\u00e9")}));
}

TEST_F(LocalSessionTest, ClipboardWritesOnlyFromTheFocusedSession)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto session = startShell();
    ASSERT_FALSE(session->hasTerminalFocus());
    type(*session, "printf '\\033]52;c;%s\\007' $(printf planted | base64); echo done-1\r");
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("done-1")) >= 2; }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    TerminalViewRegistry::view(session->id())->show();
    TerminalViewRegistry::view(session->id())->activateWindow();
    TerminalViewRegistry::view(session->id())->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return session->hasTerminalFocus(); }));
    type(*session, "printf '\\033]52;c;%s\\007' $(printf wanted | base64); echo done-2\r");
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("wanted"); }));
}

TEST_F(LocalSessionTest, KeysTypedInAFullScreenProgramAndPasteMarkersAreNotRecorded)
{
    auto session = startShell();
    const TerminalEngine& engine = TerminalViewRegistry::view(session->id())->engine();
    type(*session, "vim -u NONE -N -n notes.txt\r");
    ASSERT_TRUE(pumpUntil([&] { return engine.alternateScreen(); })) << terminalText(*session).toStdString();
    type(*session, "ihello from vim");
    type(*session, "\033");
    type(*session, ":wq\r");
    ASSERT_TRUE(pumpUntil([&] { return !engine.alternateScreen(); }));
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("ready$")) >= 2; }));
    // A paste between its markers, then a line with cursor keys in it.
    type(*session, "\033[200~echo pasted-$((2*3))\033[201~\r");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("pasted-6")); }));
    type(*session, "echo moved\033[D\033[Cok\r");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("movedok")); }));
    ASSERT_TRUE(pumpUntil([&] { return commands().size() == 3 && history.entries().front().exitCode; }));

    EXPECT_EQ(commands(), (QStringList{QStringLiteral("echo movedok"), QStringLiteral("echo pasted-$((2*3))"),
                              QStringLiteral("vim -u NONE -N -n notes.txt")}));
    history.flush();
    QFile file(history.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const char* leak : {"hello from vim", ":wq", "200~", "201~", "[D", "[C"})
        EXPECT_FALSE(saved.contains(leak)) << leak << "\n" << saved.toStdString();
}

// Every chunk for a local shell (a real key, a command, the terminal's reply)
// passes the session's input hook once, before the shell reads it: the line
// is on record as the send returns, typed text appears once in the record,
// and replies reach the shell without entering the line.
TEST_F(LocalSessionTest, EveryChunkPassesTheInputHookOnceBeforeTheShellReadsIt)
{
    auto session = startShell();
    TerminalView& view = *TerminalViewRegistry::view(session->id());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    QApplication::sendEvent(&view, &key);
    EXPECT_TRUE(pumpUntil([&] { return session->currentLine() == QStringLiteral("e"); }));
    type(*session, "cho hook-$((6*7))\r");
    // Recorded by the time the send returns, before the shell can have run it.
    ASSERT_FALSE(history.entries().isEmpty());
    EXPECT_EQ(history.entries().front().command, QStringLiteral("echo hook-$((6*7))"));
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("hook-42")); }));

    // A device-status query is answered to the shell as a reply, outside the line.
    type(*session, "printf '\\033[6n'; read -s -d R pos; echo got${pos#*[}\r");
    const QRegularExpression answered(QStringLiteral("got\\d+;\\d+"));
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(answered); })) << terminalText(*session).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return history.entries().front().exitCode.has_value(); }));
    EXPECT_EQ(commands(), (QStringList{QStringLiteral("printf '\\033[6n'; read -s -d R pos; echo got${pos#*[}"),
                              QStringLiteral("echo hook-$((6*7))")}));
    EXPECT_EQ(session->currentLine(), QString());
}

TEST_F(LocalSessionTest, APasteCannotEndTheBracketedPasteAndRunACommand)
{
    auto session = startShell(); // a login bash with its line editor, which asks for bracketed pastes
    TerminalView& view = *TerminalViewRegistry::view(session->id());
    const QString target = QDir::homePath() + QStringLiteral("/pasted-%1");
    // Each text tries to close the paste early so the line after it runs.
    const QStringList attempts = {
        QStringLiteral("\x1b[20\x1b[201~1~touch %1-nested\n").arg(target),
        QStringLiteral("\u009b201~touch %1-c1\n").arg(target),
        QStringLiteral("\x1b\x1b[201~[201~touch %1-twice\n").arg(target),
    };
    for (const QString& text : attempts) {
        QGuiApplication::clipboard()->setText(text);
        view.paste();
        // Ctrl+U throws the pasted line away. (Not Ctrl+C: the terminal acts
        // on that at once and may flush the paste before bash has read it.)
        type(*session, "\x15");
    }
    // A marker command shows bash has read everything sent before it.
    type(*session, "echo pa''ste-done\r");
    ASSERT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("paste-done")); }))
        << terminalText(*session).toStdString();
    for (const char* suffix : {"-nested", "-c1", "-twice"})
        EXPECT_FALSE(QFileInfo::exists(target + QLatin1String(suffix))) << suffix;
}

TEST_F(LocalSessionTest, TheShellsTerminalFollowsTheViewsSize)
{
    auto session = startShell();
    TerminalView& view = *TerminalViewRegistry::view(session->id());
    const TerminalFont& font = view.terminalFont();
    // The session's view is not shown, so Qt would hold its resize event
    // until it is; deliver it now, as showing the view would.
    const QSize size(static_cast<int>(font.cellWidth() * 57) + 1, static_cast<int>(font.cellHeight() * 13) + 1);
    QResizeEvent resized(size, view.size());
    view.resize(size);
    QApplication::sendEvent(&view, &resized);
    ASSERT_EQ(view.columns(), 57);
    type(*session, "stty size\r");
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("13 57")); }))
        << terminalText(*session).toStdString();
}

TEST_F(LocalSessionTest, TheTerminalModesFollowWhatTheProgramReads)
{
    // At the line editor's prompt the terminal neither echoes nor reads
    // lines; a program reading a hidden line has echo off and whole lines.
    auto session = startShell();
    const LocalProcess& process = session->localProcess();
    auto modesAre = [&](bool echo, bool canonical) {
        return pumpUntil([&] {
            const LocalProcess::TerminalModes modes = process.terminalModes();
            return modes.echo == echo && modes.canonical == canonical;
        });
    };
    EXPECT_TRUE(modesAre(false, false));
    type(*session, "cat\r");
    EXPECT_TRUE(modesAre(true, true));
    type(*session, "\x04");
    // Between the line editor's end and the read, bash has the terminal
    // canonical with echo for a moment: wait for the read's own modes.
    type(*session, "read -s secret\r");
    EXPECT_TRUE(modesAre(false, true));
}

TEST_F(LocalSessionTest, TheShellsEndIsReportedOnceAndItIsReapedEvenWithABackgroundJob)
{
    for (const QByteArray& command : {QByteArray("exit 3\r"), QByteArray("sleep 4 & exit 3\r")}) {
        auto session = startShell();
        ShellEnd end(*session);
        const pid_t pid = session->localProcess().processId();
        type(*session, command);
        // The background job keeps the terminal open; the end still shows at once.
        ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::disconnected); },
            std::chrono::seconds(3))) << command.toStdString();
        EXPECT_EQ(session->state().text, QStringLiteral("exited"));
        EXPECT_EQ(end.exitCode, 3);
        EXPECT_TRUE(processGone(pid));
        // Input after the end is dropped, however much of it comes.
        type(*session, QByteArray(256 * 1024, 'x') + "\r");
        EXPECT_EQ(session->unsentInputBytes(), 0);
        pumpFor(std::chrono::milliseconds(300));
        EXPECT_EQ(end.count, 1);
        EXPECT_EQ(occurrences(*session, QStringLiteral("[process exited]")), 1);
        EXPECT_FALSE(session->outputHeldForReplies());
    }
}

TEST_F(LocalSessionTest, DisconnectingHangsUpTheShellAndDropsLaterInput)
{
    auto session = startShell();
    ShellEnd end(*session);
    const pid_t pid = session->localProcess().processId();
    session->disconnect();
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::disconnected); }));
    EXPECT_EQ(end.exitCode, 128 + SIGHUP);
    EXPECT_TRUE(processGone(pid));
    // Every road to the shell still goes nowhere and does no harm.
    type(*session, "echo late\r");
    session->runCommand(QStringLiteral("echo later"));
    session->clearScreen();
    session->typeVaultSecret(QStringLiteral("secret"));
    EXPECT_EQ(session->unsentInputBytes(), 0);
    EXPECT_EQ(end.count, 1);
    EXPECT_EQ(occurrences(*session, QStringLiteral("[process exited]")), 1);
}

TEST_F(LocalSessionTest, AShellThatCannotRunEndsTheSessionWithItsReason)
{
    qputenv("SHELL", "/nonexistent/shell");
    auto session = TerminalSession::initLocal(QStringLiteral("Local"), &history);
    ShellEnd end(*session);
    session->startLocalShell();
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::disconnected); }));
    EXPECT_EQ(end.exitCode, 127);
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("Cannot run /nonexistent/shell")));
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("[process exited]")));
}

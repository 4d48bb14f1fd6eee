#include "ViewFixture.h"

#include "Terminal/Views/VorelLocalTerminalView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <signal.h>
#include <sys/wait.h>

using namespace vorel;
using namespace vorel::test;

namespace {

bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A real bash on the view's pseudo-terminal, without start-up files, with a
// plain prompt and, unless asked for, no line editor (so the terminal's own
// modes show).
struct BashView {
    explicit BashView(bool lineEditor = false)
    {
        view.show();
        QObject::connect(&view, &VorelLocalTerminalView::processTerminated, [this](int code) {
            ++ends;
            exitCode = code;
        });
        view.onSend = [this](const QByteArray& bytes, SendOrigin origin) { seen.push_back({bytes, origin}); };
        const QStringList env = {QStringLiteral("TERM=xterm-256color"), QStringLiteral("COLORTERM=truecolor"),
            QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("PS1=$ ")};
        QStringList args = {QStringLiteral("--noprofile"), QStringLiteral("--norc")};
        if (!lineEditor) args << QStringLiteral("--noediting");
        view.startProcess(QStringLiteral("/bin/bash"), args, env, QStringLiteral("bash"), QDir::homePath());
        EXPECT_TRUE(waitUntil([this] { return view.engine().screenText().contains(QLatin1String("$")); }));
    }
    void type(const QByteArray& line) { view.send(line, SendOrigin::command); }
    bool screenShows(const QString& text, int ms = 10000)
    {
        return waitUntil([&] { return view.engine().screenText().contains(text); }, ms);
    }

    VorelLocalTerminalView view;
    std::vector<std::pair<QByteArray, SendOrigin>> seen;
    int ends = 0;
    int exitCode = -1;
};

bool processGone(pid_t pid)
{
    // Reaped: no longer our child, and no such process.
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && ::kill(pid, 0) < 0 && errno == ESRCH;
}

} // namespace

TEST(LocalTerminalView, RunsBashWithTheGivenEnvironmentAndSeesEverySend)
{
    BashView bash;
    // Typed keys pass onSend before the shell gets them.
    sendKey(bash.view, Qt::Key_E, Qt::NoModifier, QStringLiteral("e"));
    bash.type("cho $TERM $COLORTERM\r");
    EXPECT_TRUE(bash.screenShows(QStringLiteral("xterm-256color truecolor")));
    ASSERT_GE(bash.seen.size(), 2u);
    EXPECT_EQ(bash.seen[0].first, QByteArray("e"));
    EXPECT_EQ(bash.seen[0].second, SendOrigin::user);
    EXPECT_EQ(bash.seen[1].second, SendOrigin::command);
    // A device-status query from the program is answered as a reply.
    // The echoed command line itself contains "got", so wait for the answer's
    // row;column after it, not for the word.
    bash.type("printf '\\033[6n'; read -s -d R pos; echo got${pos#*[}\r");
    const QRegularExpression answered(QStringLiteral("got\\d+;\\d+"));
    EXPECT_TRUE(waitUntil([&] { return bash.view.engine().screenText().contains(answered); }));
    bool replied = false;
    for (const auto& [bytes, origin] : bash.seen) replied = replied || (origin == SendOrigin::reply && bytes.endsWith('R'));
    EXPECT_TRUE(replied);
}

TEST(LocalTerminalView, APasteIntoBashCannotEndTheBracketedPasteAndRunACommand)
{
    BashView bash(true);
    const QString target = QDir::homePath() + QStringLiteral("/pasted-%1");
    // Each text tries to close the paste early so the line after it runs.
    const QStringList attempts = {
        QStringLiteral("\x1b[20\x1b[201~1~touch %1-nested\n").arg(target),
        QStringLiteral("\u009b201~touch %1-c1\n").arg(target),
        QStringLiteral("\x1b\x1b[201~[201~touch %1-twice\n").arg(target),
    };
    for (const QString& text : attempts) {
        QGuiApplication::clipboard()->setText(text);
        bash.view.paste();
        // Ctrl+U throws the pasted line away. (Not Ctrl+C: the terminal acts
        // on that at once and may flush the paste before bash has read it.)
        bash.type("\x15");
    }
    // A marker command shows bash has read everything sent before it.
    bash.type("echo pa''ste-done\r");
    ASSERT_TRUE(bash.screenShows(QStringLiteral("paste-done")));
    for (const char* suffix : {"-nested", "-c1", "-twice"})
        EXPECT_FALSE(QFileInfo::exists(target + QLatin1String(suffix))) << suffix;
}

TEST(LocalTerminalView, SttySizeFollowsAResize)
{
    BashView bash;
    const TerminalFont& font = bash.view.terminalFont();
    bash.view.resize(static_cast<int>(font.cellWidth() * 57) + 1, static_cast<int>(font.cellHeight() * 13) + 1);
    ASSERT_EQ(bash.view.columns(), 57);
    bash.type("stty size\r");
    EXPECT_TRUE(bash.screenShows(QStringLiteral("13 57")));
}

TEST(LocalTerminalView, ExitIsReportedOnceAndTheChildReapedEvenWithABackgroundJob)
{
    for (const QByteArray& command : {QByteArray("exit 3\r"), QByteArray("sleep 4 & exit 3\r")}) {
        BashView bash;
        const pid_t pid = bash.view.processId();
        bash.type(command);
        // The background job keeps the terminal open; the end still shows at once.
        ASSERT_TRUE(waitUntil([&] { return bash.ends > 0; }, 3000)) << command.toStdString();
        EXPECT_EQ(bash.exitCode, 3);
        EXPECT_TRUE(processGone(pid));
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(bash.ends, 1);
    }
}

TEST(LocalTerminalView, TerminatingTheViewEndsTheShell)
{
    BashView bash;
    const pid_t pid = bash.view.processId();
    bash.view.terminate();
    ASSERT_TRUE(waitUntil([&] { return bash.ends > 0; }));
    EXPECT_EQ(bash.exitCode, 128 + SIGHUP);
    EXPECT_TRUE(processGone(pid));
    // Sends after the end go nowhere and do no harm.
    bash.type("echo late\r");
    EXPECT_EQ(bash.ends, 1);
}

TEST(LocalTerminalView, EchoFlagFollowsStty)
{
    BashView bash;
    EXPECT_TRUE(bash.view.echoEnabled());
    bash.type("stty -echo; echo silent\r");
    ASSERT_TRUE(bash.screenShows(QStringLiteral("silent\n")));
    EXPECT_TRUE(waitUntil([&] { return !bash.view.echoEnabled(); }));
    EXPECT_TRUE(bash.view.terminalModes().canonical);
}

TEST(LocalTerminalView, ALineEditorReadsKeysWithoutEchoButAHiddenLineIsCanonical)
{
    // At a readline prompt the terminal does not echo either: only echo off
    // together with line-by-line input means a hidden line is being read.
    BashView bash(true);
    ASSERT_TRUE(waitUntil([&] { return !bash.view.terminalModes().canonical; }));
    EXPECT_FALSE(bash.view.echoEnabled());
    bash.type("read -s secret\r");
    // Between the line editor's end and the read, bash has the terminal
    // canonical with echo for a moment: wait for the read's own modes.
    EXPECT_TRUE(waitUntil([&] {
        const LocalProcess::TerminalModes modes = bash.view.terminalModes();
        return modes.canonical && !modes.echo;
    }));
}

TEST(LocalTerminalView, ProgramThatCannotRunReportsItsEnd)
{
    VorelLocalTerminalView view;
    int code = -1;
    QObject::connect(&view, &VorelLocalTerminalView::processTerminated, [&](int c) { code = c; });
    view.startProcess(QStringLiteral("/nonexistent/shell"), {}, {}, QString(), QString());
    ASSERT_TRUE(waitUntil([&] { return code >= 0; }));
    EXPECT_EQ(code, 127);
    EXPECT_TRUE(view.engine().screenText().contains(QStringLiteral("Cannot run /nonexistent/shell")));
}

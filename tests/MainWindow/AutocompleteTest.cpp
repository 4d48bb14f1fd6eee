/*
 * Checks command suggestions, first as a plain function over a made-up history, then through the
 * bar of a live local shell, and also the X primary selection in the terminal. In the live tests
 * keys go to the terminal view, and the shell's answer is read back from its engine. That answer
 * arrives later, so the tests keep processing output until the expected text is there.
 */
#include "MainWindowFixture.h"

#include "Assistant/AutocompleteSuggestions.h"
#include "SessionArea/AutocompleteBar.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/RunCommand.h"
#include "support/XvfbDisplay.h"

#include <QClipboard>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// Sets what the suggestions are chosen by, the command and its connection, plus a fresh id. No
// connection means the command was not run on a saved server.
HistoryEntry entry(const QString& command, const std::optional<QUuid>& connection)
{
    HistoryEntry e;
    e.id = QUuid::createUuid();
    e.command = command;
    e.connectionId = connection;
    return e;
}

TEST(AutocompleteSuggestionsTest, SameConnectionsHistoryFirstThenCommonCommandsSixAtMost)
{
    EXPECT_EQ(AutocompleteSuggestions::builtInCommands().size(), 40);
    const QUuid server = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    // Newest first.
    const QList<HistoryEntry> history{
        entry(QStringLiteral("dmesg | tail"), server),
        entry(QStringLiteral("docker ps -a"), server),
        entry(QStringLiteral("dmesg | tail"), server),
        entry(QStringLiteral("d"), server),
        entry(QStringLiteral("dig example.org"), server),
        entry(QStringLiteral("df -h /var"), other),
        entry(QStringLiteral("du -a"), std::nullopt),
        entry(QStringLiteral("git stash"), other),
    };
    struct Case {
        const char* what;
        QString typed;
        std::optional<QUuid> connection;
        QStringList expected;
    };
    // With "d" on this server the history gives dmesg, docker ps -a and dig; the repeat and the
    // bare "d" drop out. Three common commands then fill the list to six. "docker ps" stays beside
    // "docker ps -a", as only equal commands count as repeats.
    const Case cases[] = {
        {"empty line", QString(), server, {}},
        {"gi without history", QStringLiteral("gi"), server,
         {"git status", "git pull", "git log --oneline -n 20"}},
        {"d without history", QStringLiteral("d"), QUuid::createUuid(),
         {"df -h", "du -sh *", "docker ps", "docker logs -f ", "docker compose up -d", "docker compose down"}},
        {"d with three of its own", QStringLiteral("d"), server,
         {"dmesg | tail", "docker ps -a", "dig example.org", "df -h", "du -sh *", "docker ps"}},
        {"capitals do not match", QStringLiteral("LS"), server, {}},
        {"no connection: common ones only", QStringLiteral("git s"), std::nullopt, {"git status"}},
        {"a command equal to the line is not offered", QStringLiteral("dig example.org"), server, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutocompleteSuggestions::suggestions(c.typed, c.connection, history), c.expected) << c.what;
}

TEST(AutocompleteSuggestionsTest, TheBarCompletesTheLineWithoutRunningIt)
{
    MainWindowFixture f;
    const auto local = f.openLocal();
    AutocompleteBar* bar = f.area().autocompleteBar();
    EXPECT_FALSE(bar->isVisible());
    // A server's history is never offered to a local shell.
    f.history.record(QStringLiteral("gitk --all"), QUuid::createUuid(), QStringLiteral("web"));

    TerminalView* view = TerminalViewRegistry::view(local->id());
    // Takes in waiting output first, then reads from the first cell to the last, so the result is
    // the whole text of the terminal and not one line.
    auto line = [&] {
        view->processPendingOutput();
        const TerminalEngine& engine = view->engine();
        return engine.textBetween({0, 0}, {engine.columns() - 1, engine.lineCount() - 1});
    };
    // Typed at the shell's prompt, so its echo follows the prompt.
    ASSERT_TRUE(waitFor([&] { return !line().trimmed().isEmpty(); }));
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("gi"));
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
    EXPECT_EQ(bar->shownSuggestions(), (QStringList{"git status", "git pull", "git log --oneline -n 20"}));
    // Stops the test here if there are no buttons, since the first one is used next.
    ASSERT_EQ(bar->buttons().size(), 3);
    EXPECT_EQ(bar->buttons().front()->toolTip(), QStringLiteral("Insert from history"));

    // Only the missing characters are typed; nothing runs.
    QTest::mouseClick(bar->buttons().front(), Qt::LeftButton);
    // Clicking adds "t status" to the typed "gi". The session's own record of the line changes at
    // once, while the shell's echo has to be waited for.
    EXPECT_EQ(local->currentLine(), QStringLiteral("git status"));
    EXPECT_TRUE(waitFor([&] { return line().contains(QStringLiteral("git status")); })) << line().toStdString();
    // Gives the shell time to print anything more, so that the checks for absent text mean
    // something.
    QTest::qWait(100);
    // Typing the whole suggestion would leave "gigit status", which also holds "git status" once,
    // so the count below would not notice it.
    EXPECT_FALSE(line().contains(QStringLiteral("gigi")));
    EXPECT_EQ(line().count(QStringLiteral("git status")), 1);
    // The line now equals the suggestion, and a command equal to the line is not offered, so
    // nothing is left to show.
    EXPECT_FALSE(bar->isVisible());
}

TEST(PrimarySelection, SelectingSetsItAndAMiddleClickPastesIt)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        // The offscreen platform has no primary selection: the same test runs
        // again in a child process on a real X server.
        if (qEnvironmentVariableIsSet("VOREL_PRIMARY_SELECTION_CHILD")) GTEST_FAIL() << "no primary selection on X";
        // Lives until the end of this block, so the X server outlasts the child that draws on it.
        XvfbDisplay display;
        CommandOptions options;
        // Marks the child, which then fails if it has no primary selection either, instead of
        // starting a child of its own.
        options.environment = {{"VOREL_PRIMARY_SELECTION_CHILD", "1"}};
        options.timeout = std::chrono::seconds(60);
        // Runs this same test program again with just this test. The filter repeats the test's
        // name, so the two must be renamed together.
        const CommandResult run = runCommand(
            {"/proc/self/exe", "--gtest_filter=PrimarySelection.SelectingSetsItAndAMiddleClickPastesIt", "-platform",
             "xcb", "-display", display.name()},
            options);
        EXPECT_TRUE(run.succeeded()) << run.output << run.errors;
        // A filter that matches no test can also end with success, so the output has to say that
        // one test passed.
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
        return;
    }
    MainWindowFixture f;
    const auto local = f.openLocal();
    TerminalView* view = TerminalViewRegistry::view(local->id());
    view->selectAll();
    EXPECT_EQ(clipboard->text(QClipboard::Selection), view->selectedText());
    // Replaces the selection with a known command. The shell turns 3*3 into 9, so "middle-9" shows
    // that the pasted text ran and was not merely echoed.
    clipboard->setText(QStringLiteral("echo middle-$((3*3))"), QClipboard::Selection);
    QTest::mouseClick(view, Qt::MiddleButton, Qt::NoModifier, QPoint(30, 30));
    // The pasted text has no line end, so Return is sent separately to run it.
    view->send("\r", SendOrigin::user);
    EXPECT_TRUE(waitFor([&] {
        view->processPendingOutput();
        return view->engine().textBetween({0, 0}, {view->columns() - 1, view->engine().lineCount() - 1})
            .contains(QStringLiteral("middle-9"));
    }));
}

} // namespace
} // namespace vorel::test

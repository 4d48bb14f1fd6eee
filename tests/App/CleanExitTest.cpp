/*
 * Decides from one stored flag and the tracer line of a process status file whether the previous
 * run ended badly, asking FeedbackReporter directly first and then through a freshly built
 * AppState. The tests share one settings domain, so each table row clears it and stores its own
 * values before the call under test. That call also changes the flag, which is why a row goes in
 * the order clear, store, ask, read back.
 */
#include "State/AppState.h"
#include "Core/UserDefaults.h"
#include "Services/FeedbackReporter.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

const QString cleanExit = QStringLiteral("vorel.cleanExit");

void clearDomain()
{
    const auto domain = UserDefaults::settings();
    domain->clear();
    domain->sync();
}

// A status file as the kernel writes it, naming the given tracer.
QString statusFile(const char* tracerLine)
{
    // The tracer line goes between the fixed lines, so an empty one gives a file with no TracerPid
    // entry at all.
    const QString path = QString::fromStdString(test::makeTempDir("proc")) + QStringLiteral("/status");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Name:\tVorel\nState:\tS (sleeping)\nPid:\t4242\nPPid:\t1\n");
    file.write(tracerLine);
    file.write("Uid:\t1000\t1000\t1000\t1000\n");
    return path;
}

TEST(CleanExit, DebuggerIsReadFromTheStatusFile)
{
    EXPECT_FALSE(FeedbackReporter::isDebuggerAttached(statusFile("TracerPid:\t0\n")));
    EXPECT_TRUE(FeedbackReporter::isDebuggerAttached(statusFile("TracerPid:\t31337\n")));
    // A file without the entry and a file that cannot be opened both count as no debugger.
    EXPECT_FALSE(FeedbackReporter::isDebuggerAttached(statusFile("")));
    EXPECT_FALSE(FeedbackReporter::isDebuggerAttached(QStringLiteral("/nonexistent/status")));
}

TEST(CleanExit, OnlyAFalseFlagWithoutADebuggerMeansAnUncleanEnd)
{
    const QString free = statusFile("TracerPid:\t0\n");
    const QString traced = statusFile("TracerPid:\t31337\n");
    // The type of the stored value matters: the boolean false means an unclean end, while the text
    // "false" is treated like an absent flag.
    const struct {
        const char* what;
        QVariant stored; // invalid: absent
        QString status;
        bool unclean;
    } rows[] = {
        {"first start", {}, free, false},
        {"clean quit", true, free, false},
        {"killed run", false, free, true},
        {"killed run under a debugger", false, traced, false},
        {"flag of another type", QStringLiteral("false"), free, false},
        {"unreadable status file", false, QStringLiteral("/nonexistent/status"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        clearDomain();
        if (row.stored.isValid()) UserDefaults::setValue(cleanExit, row.stored);
        EXPECT_EQ(FeedbackReporter::lastRunEndedUncleanly(row.status), row.unclean);
        EXPECT_EQ(UserDefaults::storedBool(cleanExit), false); // reset in every case
    }
}

TEST(CleanExit, StateOffersTheCrashReportOnlyWithCrashPromptsOn)
{
    // The state below is given no status file, so a debugger on this process would change the
    // results expected for the first two rows.
    if (FeedbackReporter::isDebuggerAttached()) GTEST_SKIP() << "this test process runs under a debugger";
    const struct {
        const char* what;
        QVariant cleanExitValue;
        QVariant crashPrompt; // invalid: absent
        bool pending;
    } rows[] = {
        {"unclean, prompts default", false, {}, true},
        {"unclean, prompts on", false, true, true},
        {"unclean, prompts off", false, false, false},
        {"clean", true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        clearDomain();
        UserDefaults::setValue(cleanExit, row.cleanExitValue);
        if (row.crashPrompt.isValid()) UserDefaults::setValue(QStringLiteral("vorel.crashPrompt"), row.crashPrompt);
        AppState state(nullptr, nullptr, nullptr);
        // The state registers itself and has to unregister at the end of each row, before the next
        // row builds another.
        EXPECT_EQ(AppState::current(), &state);
        EXPECT_EQ(state.pendingCrashPrompt(), row.pending);
        EXPECT_EQ(UserDefaults::storedBool(cleanExit), false);
    }
    EXPECT_EQ(AppState::current(), nullptr); // gone with its object
}

} // namespace

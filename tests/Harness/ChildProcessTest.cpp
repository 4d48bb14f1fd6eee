/*
 * Runs real shell processes to check that the helpers for child processes leave nothing running,
 * keep output and errors apart, and throw on a failed checked command or a timeout.
 */
#include "support/ChildProcess.h"
#include "support/HarnessError.h"
#include "support/RunCommand.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(ChildProcess, StopEndsAStubbornProcessAndWhatItLeftInOtherSessions)
{
    const std::string folder = makeTempDir("child");
    std::vector<pid_t> family;
    pid_t pid = -1;
    {
        ProcessLaunch launch;
        // Ignores SIGTERM, and starts a grandchild in a session of its own.
        launch.argv = {"/bin/sh", "-c", "trap '' TERM; setsid sleep 600 & echo started; while :; do sleep 1; done"};
        launch.stdoutPath = folder + "/out";
        ChildProcess child(launch);
        pid = child.pid();
        // The shell sets its trap before it prints started, so stop() is sure to meet a process
        // that ignores SIGTERM. The family is noted now because parent links are lost once the
        // shell dies.
        ASSERT_TRUE(waitUntil([&] {
            family = descendantsOf(pid);
            return readTextFile(folder + "/out") == "started\n" && family.size() >= 2;
        }));
        // With SIGTERM ignored, stop() must go on to SIGKILL after the 200 ms, the signal checked
        // below.
        child.stop(std::chrono::milliseconds(200));
        ASSERT_TRUE(child.waitStatus().has_value());
        EXPECT_TRUE(WIFSIGNALED(*child.waitStatus()));
        EXPECT_EQ(WTERMSIG(*child.waitStatus()), SIGKILL);
    }
    EXPECT_FALSE(processAlive(pid));
    // The grandchild has its own session, so a signal to the shell's process group would miss it.
    for (const pid_t member : family) EXPECT_FALSE(processAlive(member)) << member;
}

TEST(RunCommand, FeedsInputSeparatesStreamsAndKillsWhatOverstays)
{
    CommandOptions options;
    options.input = std::string(200000, 'x'); // more than a pipe holds
    options.environment = {{"GREETING", "hi"}};
    const CommandResult result
        = runCommand({"/bin/sh", "-c", "wc -c; echo \"$GREETING\" >&2; exit 4"}, options);
    EXPECT_EQ(result.output, "200000\n");
    EXPECT_EQ(result.errors, "hi\n");
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_THROW(runChecked({"false"}), HarnessError);
    // Input nobody reads is dropped, without SIGPIPE for the test.
    EXPECT_EQ(runCommand({"/bin/sh", "-c", "exec 0<&-; sleep 0.2; echo done"}, options).output, "done\n");

    CommandOptions brief;
    // The sleep runs far past 300 ms, and a timeout throws instead of returning a result.
    brief.timeout = std::chrono::milliseconds(300);
    EXPECT_THROW(runCommand({"sleep", "600"}, brief), HarnessError);
}

} // namespace
} // namespace vorel::test

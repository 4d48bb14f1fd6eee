#include "Core/PamCheckProcess.h"
#include "support/ChildProcess.h"
#include "support/PamTestService.h"
#include "support/SpinUntil.h"
#include "support/TextFiles.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QString checkProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vorel-authenticate");
}

} // namespace

// pam_exec runs its program in a session of its own, out of reach of the
// check's process group. Giving the check up ends that program too, and
// reaps it, before the check itself ends: nothing is left under init.
TEST(PamCheckProcessTest, GivingUpEndsWhatTheModulesStartedBeforeTheCheckEnds)
{
    PamTestService pam;
    pam.stall(true);
    std::optional<PamCheckAnswer> answer;
    std::vector<pid_t> aliveAtTheEnd;
    std::vector<pid_t> modules;
    QString error;
    auto process = PamCheckProcess::start(
        checkProgram(), {QStringLiteral("vorel"), QString::fromStdString(pam.folder())}, pam.password(),
        [&](PamCheckAnswer a) {
            answer = std::move(a);
            for (const pid_t module : modules)
                if (processAlive(module)) aliveAtTheEnd.push_back(module);
        },
        error);
    ASSERT_TRUE(process) << error.toStdString();
    ASSERT_TRUE(spinUntil([&] { return !(modules = pam.sleepingModules()).empty(); }));
    ASSERT_EQ(modules.size(), 1u);
    ASSERT_NE(getsid(modules.front()), getsid(process->pid())); // the module's own session

    process->end();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(aliveAtTheEnd.empty());
    EXPECT_FALSE(processAlive(modules.front()));
    // It ended of the request, not of the last resort.
    EXPECT_EQ(answer->result, PamCheckResult::unavailable);
    EXPECT_EQ(answer->note, "the check was ended by signal 15");
    EXPECT_TRUE(PamTestService::checkProcesses().empty());
}

// A check that does not end when asked is killed with its group once the
// grace has passed.
TEST(PamCheckProcessTest, ACheckThatDoesNotEndWhenAskedIsKilledAtLast)
{
    std::optional<PamCheckAnswer> answer;
    QString error;
    auto process = PamCheckProcess::start(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '' TERM; cat >/dev/null; exec sleep 600")}, "secret",
        [&](PamCheckAnswer a) { answer = std::move(a); }, error);
    ASSERT_TRUE(process) << error.toStdString();
    const pid_t pid = process->pid();
    // Started and past the trap: its input is read to the end.
    ASSERT_TRUE(spinUntil(
        [&] { return readTextFile("/proc/" + std::to_string(pid) + "/cmdline").rfind("sleep", 0) == 0; }));
    process->end();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }, 60000 + PamCheckProcess::endGraceMs));
    EXPECT_EQ(answer->note, "the check was ended by signal 9");
    EXPECT_FALSE(processGroupAlive(pid));
}

#include "Core/SystemAuthenticator.h"
#include "PamCheck/PamCheckAnswer.h"
#include "support/ChildProcess.h"
#include "support/PamTestService.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "Connections/LogCapture.h"

#include <QDir>
#include <QFileInfo>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

bool spinUntil(const std::function<bool()>& done, int boundMs = 30000)
{
    QDeadlineTimer bound(boundMs);
    while (!done() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// One attempt, waited for on the main thread's event loop.
SystemAuthResult attempt(SystemAuthenticator& authenticator, const QString& password)
{
    QObject context;
    std::optional<SystemAuthResult> result;
    bool onMainThread = false;
    authenticator.authenticate(QStringLiteral("Unlock Vorel"), password, &context, [&](SystemAuthResult r) {
        result = r;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Never answered inside the call.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(onMainThread);
    return result.value_or(SystemAuthResult::authenticated);
}

// What the running check program `pid` holds open, as paths.
QStringList openFilesOf(pid_t pid)
{
    QStringList targets;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        targets.append(QFileInfo(folder + QLatin1Char('/') + fd).symLinkTarget());
    return targets;
}

// Every check's program is gone.
bool noCheckLeft()
{
    return spinUntil([] { return PamTestService::checkProcesses().empty(); });
}

TEST(SystemAuthenticatorTest, ChecksTheUsersPasswordAgainstThePamService)
{
    PamTestService pam("secret42");
    SystemAuthenticator authenticator(QString::fromStdString(pam.folder()));
    EXPECT_TRUE(authenticator.isSetUp());

    struct Case {
        QString password;
        SystemAuthResult expected;
    };
    const Case cases[] = {
        {QStringLiteral("secret42"), SystemAuthResult::authenticated},
        {QStringLiteral("secret43"), SystemAuthResult::refused},
        {QStringLiteral("Secret42"), SystemAuthResult::refused},
        {QStringLiteral("secret42 "), SystemAuthResult::refused},
        {QString(), SystemAuthResult::refused},
        // PAM reads C strings: what follows a zero byte must not be dropped
        // and the rest taken for the password.
        {QStringLiteral("secret42") + QChar(0) + QStringLiteral("tail"), SystemAuthResult::refused},
        {QString(int(pamCheckMaxPasswordBytes) + 1, QLatin1Char('x')), SystemAuthResult::refused},
        // The right password again: a refusal leaves nothing behind.
        {QStringLiteral("secret42"), SystemAuthResult::authenticated},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(systemAuthResultName(attempt(authenticator, c.password)), systemAuthResultName(c.expected))
            << c.password.left(40).toStdString();
    }
    EXPECT_TRUE(noCheckLeft());
}

TEST(SystemAuthenticatorTest, AMissingServiceFileIsUnavailableNotRefused)
{
    PamTestService pam;
    pam.removeService();
    SystemAuthenticator authenticator(QString::fromStdString(pam.folder()));
    EXPECT_FALSE(authenticator.isSetUp());
    EXPECT_EQ(attempt(authenticator, QString::fromStdString(pam.password())), SystemAuthResult::unavailable);

    SystemAuthenticator elsewhere(QString::fromStdString(pam.folder() + "/nowhere"));
    EXPECT_FALSE(elsewhere.isSetUp());
    EXPECT_EQ(attempt(elsewhere, QStringLiteral("x")), SystemAuthResult::unavailable);
}

TEST(SystemAuthenticatorTest, AServiceThatAsksNoPasswordDoesNotAuthenticate)
{
    PamTestService pam;
    pam.addOpenService("vorel-open");
    SystemAuthenticator authenticator(QString::fromStdString(pam.folder()), QStringLiteral("vorel-open"));
    EXPECT_EQ(attempt(authenticator, QStringLiteral("anything")), SystemAuthResult::refused);
}

// The check program's answer is taken only when whole: anything else it may
// have printed, or an answer cut short, is no answer.
TEST(SystemAuthenticatorTest, TheCheckProgramsAnswerIsReadWholeOrNotAtAll)
{
    const PamCheckAnswer noted{PamCheckResult::unavailable, "PAM failed:\nline two"};
    EXPECT_EQ(formatPamCheckAnswer(noted), "unavailable\nPAM failed: line two\n");
    const std::optional<PamCheckAnswer> back = parsePamCheckAnswer(formatPamCheckAnswer(noted));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->note, "PAM failed: line two");
    EXPECT_EQ(formatPamCheckAnswer({PamCheckResult::refused, std::string(10000, 'n')}).size(), pamCheckMaxAnswerBytes);

    struct Case {
        std::string text;
        std::optional<PamCheckResult> result;
    };
    const Case cases[] = {
        {"authenticated\n", PamCheckResult::authenticated},
        {"refused\n", PamCheckResult::refused},
        {"refused\nwhy\n", PamCheckResult::refused},
        {"authenticated", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"authenticatedx\n", std::nullopt},
        {"Authenticated\n", std::nullopt},
        {"refused\n\n", std::nullopt},
        {"refused\nwhy\nauthenticated\n", std::nullopt},
        {"authenticated\n" + std::string(pamCheckMaxAnswerBytes, 'n') + "\n", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<PamCheckAnswer> answer = parsePamCheckAnswer(c.text);
        EXPECT_EQ(answer.has_value(), c.result.has_value()) << c.text.substr(0, 40);
        if (answer && c.result) {
            EXPECT_EQ(int(answer->result), int(*c.result)) << c.text.substr(0, 40);
        }
    }
}

TEST(SystemAuthenticatorTest, NoAnswerReachesAGoneContextOrOutlivesTheAuthenticator)
{
    PamTestService pam;
    int calls = 0;
    {
        SystemAuthenticator authenticator(QString::fromStdString(pam.folder()));
        auto context = std::make_unique<QObject>();
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("secret42"), context.get(),
                                   [&](SystemAuthResult) { ++calls; });
        context.reset();

        // Each answer reaches its own callback.
        QObject kept;
        std::optional<SystemAuthResult> first;
        std::optional<SystemAuthResult> second;
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("nope"), &kept,
                                   [&](SystemAuthResult r) { first = r; });
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("secret42"), &kept,
                                   [&](SystemAuthResult r) { second = r; });
        ASSERT_TRUE(spinUntil([&] { return first.has_value() && second.has_value(); }));
        EXPECT_EQ(first, SystemAuthResult::refused);
        EXPECT_EQ(second, SystemAuthResult::authenticated);

        // Destroyed with a check running: its answer never comes.
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("secret42"), &kept,
                                   [&](SystemAuthResult) { ++calls; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(noCheckLeft());
}

// A module that never returns holds only its own check, which runs in a
// process of its own: the next check starts beside it. A check given up by
// its asker is killed with its module at once. At most four check processes
// exist at a time; a fifth waits for one of them to end.
TEST(SystemAuthenticatorTest, AStuckCheckHoldsUpNoOtherAndIsKilledWhenGivenUp)
{
    PamTestService pam;
    LogCapture log;
    const auto sleeping = [&pam](size_t count) {
        return spinUntil([&] { return pam.sleepingModules().size() == count; });
    };
    int stuckAnswers = 0;
    const auto stuckAnswer = [&](SystemAuthResult) { ++stuckAnswers; };
    auto authenticator = std::make_unique<SystemAuthenticator>(QString::fromStdString(pam.folder()));

    // A descriptor of this process that is not closed on exec.
    const std::string markerPath = makeTempDir("marker") + "/open-here";
    writeTextFile(markerPath, "x");
    const int marker = ::open(markerPath.c_str(), O_RDONLY);
    ASSERT_GE(marker, 0);

    // One stuck; the next checks run and answer beside it.
    auto stuckContext = std::make_unique<QObject>();
    pam.stall(true);
    authenticator->authenticate(QStringLiteral("stuck"), QStringLiteral("secret42"), stuckContext.get(), stuckAnswer);
    ASSERT_TRUE(sleeping(1));
    const std::vector<pid_t> stuckModules = pam.sleepingModules();
    ::close(marker);
    // The program inherited nothing of ours but its input and output, and
    // the password is in neither its arguments nor its environment.
    ASSERT_EQ(PamTestService::checkProcesses().size(), 1u);
    const pid_t stuck = PamTestService::checkProcesses().front();
    EXPECT_FALSE(openFilesOf(stuck).contains(QString::fromStdString(markerPath))) << openFilesOf(stuck).join(u' ').toStdString();
    for (const char* exposed : {"cmdline", "environ"}) {
        const std::string text = readTextFile("/proc/" + std::to_string(stuck) + "/" + exposed);
        EXPECT_FALSE(text.empty()) << exposed;
        EXPECT_EQ(text.find("secret42"), std::string::npos) << exposed;
    }
    pam.stall(false);
    EXPECT_EQ(attempt(*authenticator, QStringLiteral("secret42")), SystemAuthResult::authenticated);
    EXPECT_EQ(attempt(*authenticator, QStringLiteral("secret43")), SystemAuthResult::refused);
    EXPECT_EQ(PamTestService::checkProcesses().size(), 1u);

    // Its asker goes (a cancelled dialog): the process and its module are
    // killed, and no answer comes.
    stuckContext.reset();
    EXPECT_TRUE(noCheckLeft());
    // Its module, in a session of its own, went before it: none is left
    // running outside the cap.
    for (const pid_t module : stuckModules)
        EXPECT_FALSE(processAlive(module));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[Vorel] System authentication (stuck): given up, its check is ended")))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // Four stuck: the cap. A fifth and a sixth wait, and say so; a seventh
    // whose asker goes before its turn is never made.
    std::vector<std::unique_ptr<QObject>> stuckContexts;
    pam.stall(true);
    for (int i = 0; i < SystemAuthenticator::maxChecksAtOnce; ++i) {
        stuckContexts.push_back(std::make_unique<QObject>());
        authenticator->authenticate(QStringLiteral("stuck %1").arg(i + 1), QStringLiteral("secret42"),
                                    stuckContexts.back().get(), stuckAnswer);
    }
    ASSERT_TRUE(sleeping(SystemAuthenticator::maxChecksAtOnce));
    const std::vector<pid_t> capModules = pam.sleepingModules();
    pam.stall(false);
    QObject waitingContext;
    std::optional<SystemAuthResult> fifth;
    std::optional<SystemAuthResult> sixth;
    authenticator->authenticate(QStringLiteral("fifth"), QStringLiteral("secret42"), &waitingContext,
                                [&](SystemAuthResult r) { fifth = r; });
    authenticator->authenticate(QStringLiteral("sixth"), QStringLiteral("secret42"), &waitingContext,
                                [&](SystemAuthResult r) { sixth = r; });
    auto seventhContext = std::make_unique<QObject>();
    authenticator->authenticate(QStringLiteral("seventh"), QStringLiteral("secret42"), seventhContext.get(),
                                stuckAnswer);
    seventhContext.reset();
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("[Vorel] System authentication (fifth): waits, 4 checks are still running")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(PamTestService::checkProcesses().size(), size_t(SystemAuthenticator::maxChecksAtOnce));

    // A stuck module that comes back at last still answers its check (a
    // slow module is not cut off), which frees a place for the fifth.
    PamTestService::wake(pam.sleepingModules().front());
    ASSERT_TRUE(spinUntil([&] { return fifth.has_value(); }));
    EXPECT_EQ(fifth, SystemAuthResult::authenticated);
    EXPECT_EQ(stuckAnswers, 1);
    EXPECT_FALSE(sixth.has_value());

    // The stuck checks given up free their places for the sixth.
    stuckContexts.clear();
    ASSERT_TRUE(spinUntil([&] { return sixth.has_value(); }));
    EXPECT_EQ(sixth, SystemAuthResult::authenticated);
    EXPECT_TRUE(noCheckLeft());
    for (const pid_t module : capModules)
        EXPECT_FALSE(processAlive(module));
    EXPECT_EQ(stuckAnswers, 1);
    // The seventh only ever waited.
    EXPECT_EQ(log.lines().filter(QStringLiteral("(seventh): ")).size(), 1);

    // The authenticator ends with a check stuck: its process goes with it.
    pam.stall(true);
    authenticator->authenticate(QStringLiteral("last"), QStringLiteral("secret42"), &waitingContext, stuckAnswer);
    ASSERT_TRUE(sleeping(1));
    const std::vector<pid_t> lastModules = pam.sleepingModules();
    authenticator.reset();
    EXPECT_TRUE(noCheckLeft());
    for (const pid_t module : lastModules)
        EXPECT_FALSE(processAlive(module));
    QCoreApplication::processEvents();
    EXPECT_EQ(stuckAnswers, 1);
}

} // namespace

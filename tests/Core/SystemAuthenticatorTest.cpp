#include "Core/SystemAuthenticator.h"
#include "support/PamTestService.h"
#include "Connections/LogCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
        // The right password again: a refusal leaves nothing behind.
        {QStringLiteral("secret42"), SystemAuthResult::authenticated},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(systemAuthResultName(attempt(authenticator, c.password)), systemAuthResultName(c.expected))
            << c.password.toStdString();
    }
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
}

// A module that never returns holds only its own check: the next one starts
// beside it. At most four run at once; a fifth waits for one of them to end.
TEST(SystemAuthenticatorTest, AStuckCheckDoesNotHoldUpTheNextAndStuckOnesAreCapped)
{
    PamTestService pam;
    LogCapture log;
    const auto sleeping = [](size_t count) {
        return spinUntil([&] { return PamTestService::sleepingModules().size() == count; });
    };
    std::vector<SystemAuthResult> stuckAnswers;
    const auto stuckAnswer = [&](SystemAuthResult r) { stuckAnswers.push_back(r); };
    QObject contexts[SystemAuthenticator::maxChecksAtOnce];
    {
        SystemAuthenticator authenticator(QString::fromStdString(pam.folder()));
        pam.stall(true);
        authenticator.authenticate(QStringLiteral("stuck 1"), QStringLiteral("secret42"), &contexts[0], stuckAnswer);
        ASSERT_TRUE(sleeping(1));
        pam.stall(false);
        EXPECT_EQ(attempt(authenticator, QStringLiteral("secret42")), SystemAuthResult::authenticated);
        EXPECT_EQ(attempt(authenticator, QStringLiteral("secret43")), SystemAuthResult::refused);

        pam.stall(true);
        for (int i = 1; i < SystemAuthenticator::maxChecksAtOnce; ++i)
            authenticator.authenticate(QStringLiteral("stuck %1").arg(i + 1), QStringLiteral("secret42"), &contexts[i],
                                       stuckAnswer);
        ASSERT_TRUE(sleeping(SystemAuthenticator::maxChecksAtOnce));
        pam.stall(false);

        // At the cap the next check waits for a place, and says so.
        QObject waitingContext;
        std::optional<SystemAuthResult> waited;
        authenticator.authenticate(QStringLiteral("fifth"), QStringLiteral("secret42"), &waitingContext,
                                   [&](SystemAuthResult r) {
                                       waited = r;
                                       EXPECT_EQ(stuckAnswers.size(), 1u);
                                   });
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("[Vorel] System authentication (fifth): waits, 4 checks are still running")))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        // One stuck module ends: its check fails, and the waiting one runs.
        PamTestService::wake(PamTestService::sleepingModules().front());
        ASSERT_TRUE(spinUntil([&] { return waited.has_value(); }));
        EXPECT_EQ(waited, SystemAuthResult::authenticated);
        ASSERT_EQ(stuckAnswers.size(), 1u);
        EXPECT_NE(stuckAnswers.front(), SystemAuthResult::authenticated);
        EXPECT_EQ(PamTestService::sleepingModules().size(), size_t(SystemAuthenticator::maxChecksAtOnce - 1));
    }
    // The authenticator is gone with three checks stuck: it left them
    // behind. Woken now, they end without a word to anyone.
    for (const pid_t module : PamTestService::sleepingModules())
        PamTestService::wake(module);
    ASSERT_TRUE(sleeping(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(stuckAnswers.size(), 1u);
}

} // namespace

#include "Core/SystemAuthenticator.h"
#include "support/PamTestService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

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

        // Answers keep their order and their own callbacks.
        QObject kept;
        std::optional<SystemAuthResult> first;
        std::optional<SystemAuthResult> second;
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("nope"), &kept,
                                   [&](SystemAuthResult r) { first = r; });
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("secret42"), &kept,
                                   [&](SystemAuthResult r) {
                                       second = r;
                                       EXPECT_TRUE(first.has_value());
                                   });
        ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
        EXPECT_EQ(first, SystemAuthResult::refused);
        EXPECT_EQ(second, SystemAuthResult::authenticated);

        // Destroyed with a check queued: its answer never comes.
        authenticator.authenticate(QStringLiteral("test"), QStringLiteral("secret42"), &kept,
                                   [&](SystemAuthResult) { ++calls; });
    }
    // The first check was answered before the second (they run in order), and
    // the queued one was dropped with the authenticator: nothing is left to come.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace

// When a reveal may go without asking again.
#include "Vault/AuthGrace.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;

// Runs one table of settings and ages through authGraceAllows against a fixed instant, so no
// result depends on the clock.
TEST(AuthGrace, SettingsAndAgesDecideWhetherToAskAgain)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, QTimeZone::utc());
    const auto ago = [&](qint64 seconds) { return std::optional<QDateTime>(now.addSecs(-seconds)); };
    struct Case {
        qint64 setting;
        std::optional<QDateTime> lastAuth;
        bool allowed;
    };
    // The window excludes its end: with 300, an age of 299 passes and 300 does not. A setting of
    // -1 accepts even a 30-day-old authentication but not a missing one.
    const Case cases[] = {
        {300, ago(200), true},    {300, ago(299), true},    {300, ago(300), false},  {300, ago(301), false},
        {300, std::nullopt, false}, {-1, ago(86400 * 30), true}, {-1, std::nullopt, false}, {0, ago(0), false},
        {-5, ago(1), false},      {1, ago(0), true},        {1, ago(1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(authGraceAllows(c.setting, c.lastAuth, now), c.allowed)
            << c.setting << " " << (c.lastAuth ? c.lastAuth->secsTo(now) : -1);
}

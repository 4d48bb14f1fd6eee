// Time-based one-time codes against RFC 6238's own test values, and the forms
// a setup key arrives in.
#include "Vault/TOTP.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

// RFC 6238's SHA-1 key "12345678901234567890" in base32.
const QString rfcSeed = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString seed = QStringLiteral("JBSWY3DPEHPK3PXP");

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

QString digitsAt(const QString& key, qint64 seconds)
{
    const auto code = TOTP::code(key, at(seconds));
    return code ? code->digits : QStringLiteral("none");
}

} // namespace

TEST(OneTimeCode, MatchesTheRfcTestValues)
{
    // The last six digits of the RFC's eight-digit SHA-1 values.
    const std::pair<qint64, const char*> vectors[] = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"},
    };
    for (const auto& [time, expected] : vectors) EXPECT_EQ(digitsAt(rfcSeed, time), QString::fromLatin1(expected)) << time;
    // Eight digits when asked, with the leading zero kept.
    EXPECT_EQ(TOTP::code(rfcSeed, at(1111111109), 8)->digits, QStringLiteral("07081804"));
}

TEST(OneTimeCode, CountsDownToTheNextStep)
{
    const qint64 step = 1'700'000'010; // a multiple of 30
    const auto onStep = TOTP::code(seed, at(step));
    const auto before = TOTP::code(seed, at(step - 1));
    ASSERT_TRUE(onStep && before);
    EXPECT_EQ(onStep->secondsRemaining, 30);
    EXPECT_EQ(before->secondsRemaining, 1);
    EXPECT_NE(onStep->digits, before->digits);
    EXPECT_EQ(onStep->period, 30);
    EXPECT_EQ(TOTP::code(seed, at(step).addMSecs(999))->secondsRemaining, 30);
}

TEST(OneTimeCode, EverySetupKeyFormGivesTheSeedsCode)
{
    const qint64 now = 1'765'000'000;
    const QString expected = digitsAt(seed, now);
    const char* same[] = {
        "jbswy3dpehpk3pxp",
        "JBSW Y3DP EHPK 3PXP",
        "JBSW-Y3DP-EHPK-3PXP",
        "JBSWY3DPEHPK3PXP====",
        "  \n JBSWY3DPEHPK3PXP\t\n",
        "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example",
        "OTPAUTH://TOTP/EXAMPLE?SECRET=JBSWY3DPEHPK3PXP",
        // Parameters that ask for exactly the codes made here, or say nothing.
        "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=6&period=30&algorithm=SHA1",
        "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&ALGORITHM=sha1&Digits=06&digits=&period",
        "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&secret=AAAAAAAA",
    };
    for (const char* key : same) EXPECT_EQ(digitsAt(QString::fromUtf8(key), now), expected) << key;

    const char* none[] = {
        "JBSWY3DPEHPK3PX0", "JBSWY3DPEHPK3PX1", "JBSWY3DPEHPK3PX8", "JBSWY3DPEHPK3PX9",
        "JBSW\tY3DP", "JBSW\nY3DP", "JBSW.Y3DP",
        "otpauth://totp/x?issuer=Example", "otpauth://totp/x?secret", "otpauth://totp/x?secret=",
        "A", "", "   ",
    };
    for (const char* key : none) EXPECT_EQ(digitsAt(QString::fromUtf8(key), now), QStringLiteral("none")) << key;

    // Two characters make one byte of key, enough for a code.
    EXPECT_TRUE(TOTP::code(QStringLiteral("AB"), at(now)));
    EXPECT_EQ(TOTP::secret(QStringLiteral(" otpauth://totp/x?Secret=ab%20cd ")), QStringLiteral("ab cd"));
    EXPECT_EQ(TOTP::secret(QStringLiteral("otpauth://totp/x?secret")), QStringLiteral("otpauth://totp/x?secret"));
}

TEST(OneTimeCode, SmallNumbersKeepTheirLeadingZeros)
{
    // Look for an instant whose code is below 100000 within a bounded count.
    int found = 0;
    for (qint64 step = 0; step < 20000 && found < 3; ++step) {
        const auto code = TOTP::code(seed, at(step * 30));
        ASSERT_TRUE(code);
        ASSERT_EQ(code->digits.size(), 6);
        if (code->digits.startsWith(u'0')) ++found;
    }
    EXPECT_EQ(found, 3);
}

TEST(OneTimeCode, ALinkAskingForOtherCodesGivesNoneAndSaysWhichParameter)
{
    using Name = TOTP::UnhonouredParameter::Name;
    const qint64 now = 1'765'000'000;
    const struct {
        const char* link;
        Name name;
        const char* value;
    } cases[] = {
        {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8", Name::digits, "8"},
        {"otpauth://totp/x?period=60&secret=JBSWY3DPEHPK3PXP", Name::period, "60"},
        {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256", Name::algorithm, "SHA256"},
        {"OTPAUTH://TOTP/X?SECRET=JBSWY3DPEHPK3PXP&ALGORITHM=SHA512", Name::algorithm, "SHA512"},
        {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=6&digits=8", Name::digits, "8"}, // either value counts
        {"otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=six", Name::digits, "six"},
        {"otpauth://totp/x?digits=8&period=60&algorithm=SHA256&secret=JBSWY3DPEHPK3PXP", Name::digits, "8"},
        // Counter-based codes follow a counter the site keeps, not the clock.
        {"otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=0", Name::type, "hotp"},
        {"OTPAUTH://HOTP/X?SECRET=JBSWY3DPEHPK3PXP", Name::type, "hotp"},
        {"otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&digits=8", Name::type, "hotp"}, // the type is told first
        {"otpauth://steam/x?secret=JBSWY3DPEHPK3PXP", Name::type, "steam"},
        {"otpauth:///x?secret=JBSWY3DPEHPK3PXP", Name::type, ""},
    };
    for (const auto& c : cases) {
        const QString link = QString::fromUtf8(c.link);
        EXPECT_EQ(TOTP::unhonouredParameter(link), (TOTP::UnhonouredParameter{c.name, QString::fromUtf8(c.value)})) << c.link;
        EXPECT_EQ(digitsAt(link, now), QStringLiteral("none")) << c.link;
        EXPECT_EQ(TOTP::secret(link), seed) << c.link; // the seed itself is still read
    }
    // Asked for what the link names, it gives that code.
    EXPECT_TRUE(TOTP::code(QStringLiteral("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8"), at(now), 8, 30));
    EXPECT_EQ(TOTP::unhonouredParameter(seed), std::nullopt);
    // A time-based link in any letter case is honoured.
    EXPECT_EQ(TOTP::unhonouredParameter(QStringLiteral("OTPAUTH://TOTP/X?SECRET=JBSWY3DPEHPK3PXP")), std::nullopt);
    EXPECT_EQ(TOTP::unhonouredParameter(QStringLiteral("otpauth://ToTp?secret=JBSWY3DPEHPK3PXP")), std::nullopt);
}

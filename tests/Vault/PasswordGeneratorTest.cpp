// The generator's promises, checked over many passwords each.
#include "Vault/PasswordGenerator.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

// Calls generatePassword many times over, since a single random password could meet a rule by
// luck. One test walks a table of requests and checks length, allowed characters and digit and
// symbol counts; the other pools 2000 passwords to look at placement and coverage. Both measure
// against these four class strings, so the strings must agree with the characters the generator
// draws from.
const QString upper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
const QString lower = QStringLiteral("abcdefghijkmnpqrstuvwxyz");
const QString digits = QStringLiteral("23456789");
const QString symbols = QStringLiteral("!@#$%^&*-_=+?");

int countFrom(const QString& password, const QString& set)
{
    int n = 0;
    for (const QChar c : password) n += set.contains(c) ? 1 : 0;
    return n;
}

} // namespace

TEST(PasswordGenerator, LengthsClassesAndMinimumsHoldOnEveryRun)
{
    struct Case {
        int length;
        bool upper, lower, digits, symbols;
        int minDigits, minSymbols;
        int expectedLength;
        QString allowed;
        int atLeastDigits, atLeastSymbols;
        // -1 leaves the exact count unchecked; the minimums still apply.
        int exactlyDigits = -1, exactlySymbols = -1;
    };
    const QString all = upper + lower + digits + symbols;
    // Lengths are held to 8 through 128, so -3 gives 8 and 1000 gives 128. Digits claim their
    // minimum first: in 8 characters, 5 digits and 5 symbols become 5 and 3. A minimum for a class
    // that is switched off counts for nothing.
    const Case cases[] = {
        {20, true, true, true, true, 1, 1, 20, all, 1, 1},
        {4, true, true, true, true, 1, 1, 8, all, 1, 1},
        {-3, true, true, true, true, 1, 1, 8, all, 1, 1},
        {1000, true, true, true, true, 1, 1, 128, all, 1, 1},
        {12, false, false, false, false, 1, 1, 12, lower, 0, 0, 0, 0},
        {12, true, true, false, true, 5, 0, 12, upper + lower + symbols, 0, 0, 0},
        {8, true, true, true, true, 10, 3, 8, all, 8, 0, 8, 0},
        {8, true, true, true, true, 5, 5, 8, all, 5, 3, 5, 3},
        {16, true, true, true, true, -2, -4, 16, all, 0, 0},
        {16, false, false, true, false, 0, 0, 16, digits, 16, 0, 16, 0},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < 200; ++run) {
            const QString p =
                generatePassword(c.length, c.upper, c.lower, c.digits, c.symbols, c.minDigits, c.minSymbols);
            ASSERT_EQ(p.size(), c.expectedLength) << c.length;
            ASSERT_EQ(countFrom(p, c.allowed), p.size()) << p.toStdString();
            ASSERT_GE(countFrom(p, digits), c.atLeastDigits) << p.toStdString();
            ASSERT_GE(countFrom(p, symbols), c.atLeastSymbols) << p.toStdString();
            if (c.exactlyDigits >= 0) {
                ASSERT_EQ(countFrom(p, digits), c.exactlyDigits) << p.toStdString();
            }
            if (c.exactlySymbols >= 0) {
                ASSERT_EQ(countFrom(p, symbols), c.exactlySymbols) << p.toStdString();
            }
            // Stated apart from the class strings, so adding a look-alike to one of them would
            // still fail here.
            for (const QChar banned : QStringLiteral("01IOlo "))
                ASSERT_FALSE(p.contains(banned)) << p.toStdString();
        }
    }
}

TEST(PasswordGenerator, GuaranteedCharactersMoveAndEveryCharacterTurnsUp)
{
    // With the editor's settings the guaranteed digit and symbol are shuffled
    // in: over many runs the first place holds letters too, and every
    // character of every class appears somewhere.
    QSet<QChar> seen;
    int letterFirst = 0;
    QSet<QString> distinct;
    for (int run = 0; run < 2000; ++run) {
        const QString p = generatePassword(20, true, true, true, true, 1, 1);
        distinct.insert(p);
        for (const QChar c : p) seen.insert(c);
        if (p.at(0).isLetter()) ++letterFirst;
    }
    // With 20 characters drawn from 69, a repeat in 2000 runs is practically impossible unless the
    // generator repeats itself.
    EXPECT_EQ(distinct.size(), 2000);
    EXPECT_GT(letterFirst, 0);
    // The classes share no character, so their sizes add up to 69. Fewer means one never appeared,
    // more means a stranger did.
    EXPECT_EQ(seen.size(), upper.size() + lower.size() + digits.size() + symbols.size());
}

/*
 * Builds a random password from the requested character classes. The required digits and symbols
 * are picked first, the rest comes from the joined pool, and a final shuffle keeps the required
 * ones from always standing at the front.
 */
#include "BrowserBridge/BridgePasswords.h"

#include <QRandomGenerator>

#include <algorithm>

namespace vorel {

QString generateBrowserPassword(const PasswordRules& rules)
{
    static const QString upper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    static const QString lower = QStringLiteral("abcdefghijkmnopqrstuvwxyz");
    static const QString digits = QStringLiteral("23456789");
    static const QString symbols = QStringLiteral("!@#$%^&*-_=+?");
    const qsizetype length = std::clamp<qint64>(rules.length, 8, 128);
    QString pool;
    if (rules.upper) pool += upper;
    if (rules.lower) pool += lower;
    if (rules.digits) pool += digits;
    if (rules.symbols) pool += symbols;
    // With every class switched off the pool would be empty and there would be nothing to pick
    // from.
    if (pool.isEmpty()) pool = lower;
    QRandomGenerator* random = QRandomGenerator::system();
    QString password;
    const auto pick = [&](const QString& from, qint64 count) {
        for (qint64 i = 0; i < count && password.size() < length; ++i)
            password.append(from.at(random->bounded(static_cast<int>(from.size()))));
    };
    if (rules.digits) pick(digits, std::clamp<qint64>(rules.minDigits, 0, length));
    // Minimums never push the password past its length: with length 8, minDigits 6 and minSymbols
    // 5, six digits leave room for two symbols and the pool adds none.
    if (rules.symbols) pick(symbols, std::clamp<qint64>(rules.minSymbols, 0, length));
    pick(pool, length - password.size());
    // A Fisher-Yates shuffle; the bound i + 1 lets a character stay where it is, which an even
    // shuffle needs.
    for (qsizetype i = password.size() - 1; i > 0; --i)
        std::swap(password[i], password[random->bounded(static_cast<int>(i + 1))]);
    return password;
}

} // namespace vorel

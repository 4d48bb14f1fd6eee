#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace vorel::TOTP {

// One current time-based one-time code (RFC 6238 over HMAC-SHA-1).
struct Code {
    QString digits;           // zero-padded to the requested number of digits
    int secondsRemaining = 0; // 1 up to period, never 0
    int period = 0;

    bool operator==(const Code&) const = default;
};

// The seed of a setup key: an "otpauth://" link's first "secret" parameter,
// or the trimmed text itself when there is none.
QString secret(const QString& setupKey);
// The key bytes of a base32 seed (any letter case; "=", " " and "-" skipped);
// nothing when a character is outside the alphabet or no whole byte is left.
std::optional<QByteArray> base32Decode(const QString& seed);
// The code at the instant; nothing when the setup key yields no key.
// Callers pass 1-18 digits and a period of at least one second.
std::optional<Code> code(const QString& setupKey, const QDateTime& at, int digits = 6, int period = 30);

} // namespace vorel::TOTP

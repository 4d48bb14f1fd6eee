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

// A part of an "otpauth://" link that asks for other codes than the ones
// computed here: a type other than "totp" (time-based), such as "hotp"
// (counter-based), another number of digits, another period, or another
// algorithm than SHA-1. A code computed anyway would be refused by the site
// that issued the link, so such a link gives no code at all.
struct UnhonouredParameter {
    enum class Name { type, digits, period, algorithm };
    Name name = Name::digits;
    QString value; // as the link writes it; the type in lower case

    bool operator==(const UnhonouredParameter&) const = default;
};
// The first such part of the setup key (the type before any parameter), for
// codes of `digits` digits every `period` seconds; nothing for a bare seed and
// for a "totp" link that asks for nothing else (or leaves a parameter empty,
// which means its default).
std::optional<UnhonouredParameter> unhonouredParameter(const QString& setupKey, int digits = 6, int period = 30);
// The key bytes of a base32 seed (any letter case; "=", " " and "-" skipped);
// nothing when a character is outside the alphabet or no whole byte is left.
std::optional<QByteArray> base32Decode(const QString& seed);
// The code at the instant; nothing when the setup key yields no key or is a
// link with an unhonoured parameter.
// Callers pass 1-18 digits and a period of at least one second.
std::optional<Code> code(const QString& setupKey, const QDateTime& at, int digits = 6, int period = 30);

} // namespace vorel::TOTP

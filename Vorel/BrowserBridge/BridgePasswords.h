#pragma once

#include <QString>

namespace vorel {

// What "generate" asks for; the length is clamped to 8...128.
struct PasswordRules {
    qint64 length = 20;
    bool upper = true;
    bool lower = true;
    bool digits = true;
    bool symbols = true;
    qint64 minDigits = 1;
    qint64 minSymbols = 1;
};

QString generateBrowserPassword(const PasswordRules& rules);

} // namespace vorel

// Text the vault takes from outside and reads itself: one-time-code setup
// keys (typed, imported, or sent by a browser) and the addresses whose host
// the browser bridge compares. Odd first byte: a setup key; even: an address.
#include "FuzzQuiet.h"
#include "Vault/NormalizedHost.h"
#include "Vault/TOTP.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    if (size == 0) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const auto code = vorel::TOTP::code(text, QDateTime::fromSecsSinceEpoch(1'765'000'000, QTimeZone::utc()));
        if (code && (code->digits.size() != 6 || code->secondsRemaining < 1 || code->secondsRemaining > 30)) std::abort();
    } else if (const auto host = vorel::normalizedHost(text)) {
        // A host is lower-case ASCII and gives itself back.
        for (const QChar c : *host)
            if (c.unicode() > 0x7F || c.isUpper()) std::abort();
        if (vorel::normalizedHost(*host) != host) std::abort();
    }
    return 0;
}

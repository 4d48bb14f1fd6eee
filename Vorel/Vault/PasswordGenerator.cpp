#include "Vault/PasswordGenerator.h"

#include <openssl/rand.h>

#include <QtGlobal>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace vorel {

namespace {

constexpr std::string_view upperClass = "ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::string_view lowerClass = "abcdefghijkmnpqrstuvwxyz";
constexpr std::string_view digitClass = "23456789";
constexpr std::string_view symbolClass = "!@#$%^&*-_=+?";

quint64 randomWord()
{
    quint64 x = 0;
    // The system source never runs dry on Linux; a failure here means the
    // process cannot make any secret safely, so it does not make one.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&x), sizeof x) != 1)
        throw std::runtime_error("no cryptographic random bytes");
    return x;
}

// Uniform below m by the multiply-and-reject method: the high half of x·m,
// redrawn while the low half falls in the biased band.
size_t uniformBelow(size_t m)
{
    const auto bound = quint64(m);
    const quint64 threshold = (0 - bound) % bound; // 2^64 mod m
    for (;;) {
        const unsigned __int128 product = (unsigned __int128)randomWord() * bound;
        if (quint64(product) >= threshold) return size_t(product >> 64);
    }
}

} // namespace

QString generatePassword(int length, bool upper, bool lower, bool digits, bool symbols, int minDigits,
                         int minSymbols)
{
    const int n = std::min(length >= 9 ? length : 8, 128);
    std::string pool;
    if (upper) pool += upperClass;
    if (lower) pool += lowerClass;
    if (digits) pool += digitClass;
    if (symbols) pool += symbolClass;
    if (pool.empty()) pool = lowerClass;

    const int d = (!digits || minDigits < 0) ? 0 : std::min(minDigits, n);
    const int s = !symbols ? 0 : std::max(0, std::min(minSymbols, n - d));

    std::string chars;
    chars.reserve(size_t(n));
    for (int i = 0; i < d; ++i) chars += digitClass[uniformBelow(digitClass.size())];
    for (int i = 0; i < s; ++i) chars += symbolClass[uniformBelow(symbolClass.size())];
    for (int i = d + s; i < n; ++i) chars += pool[uniformBelow(pool.size())];

    for (size_t j = 0; j + 1 < chars.size(); ++j) {
        const size_t r = uniformBelow(chars.size() - j);
        if (r != 0) std::swap(chars[j], chars[j + r]);
    }
    return QString::fromLatin1(chars.data(), qsizetype(chars.size()));
}

} // namespace vorel

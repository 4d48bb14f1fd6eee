/*
 * Owns key bytes in a vector and wipes them through wipe() on destruction and before either
 * assignment replaces them.
 */
#include "WireSSH/KeyExchange/SymmetricKey.h"

#include <openssl/crypto.h>

namespace wiressh {

SymmetricKey::SymmetricKey(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

SymmetricKey::SymmetricKey(SymmetricKey&& other) noexcept : bytes_(std::move(other.bytes_))
{
    other.bytes_.clear();
}

SymmetricKey& SymmetricKey::operator=(const SymmetricKey& other)
{
    // Without this check, self-assignment would wipe the very bytes about to be copied.
    if (this != &other) {
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

SymmetricKey& SymmetricKey::operator=(SymmetricKey&& other) noexcept
{
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SymmetricKey::~SymmetricKey() { wipe(); }

void SymmetricKey::wipe() noexcept
{
    // The cleanse has to come before clear(), which only sets the size to zero and leaves the
    // bytes in memory.
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

bool operator==(const SymmetricKey& a, const SymmetricKey& b) noexcept
{
    // Lengths are compared first and may return early; only the contents are compared in constant
    // time.
    return a.bytes_.size() == b.bytes_.size()
        && (a.bytes_.empty() || CRYPTO_memcmp(a.bytes_.data(), b.bytes_.data(), a.bytes_.size()) == 0);
}

} // namespace wiressh

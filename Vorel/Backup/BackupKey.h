#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace vorel {

class CancelToken;

// The 256-bit key that seals a backup. Wiped when it goes out of scope.
class BackupKey {
public:
    static constexpr std::size_t size = 32;

    BackupKey() = default;
    ~BackupKey();
    BackupKey(const BackupKey& other) = default;
    BackupKey& operator=(const BackupKey& other) = default;

    std::span<std::uint8_t, size> bytes() { return m_bytes; }
    std::span<const std::uint8_t, size> bytes() const { return m_bytes; }

private:
    std::array<std::uint8_t, size> m_bytes{};
};

// The most key-derivation rounds a file may ask for. Far above what any
// writer uses, and low enough that opening a crafted file cannot keep the
// machine busy for long.
inline constexpr std::int64_t maximumBackupRounds = 10'000'000;

// PBKDF2-HMAC-SHA256 with one 32-byte block: the password's UTF-8 bytes as
// they are (no trimming, no normalisation), the salt, and the round count; a
// count of 1 or less gives the first block alone. With a token the rounds
// stop early once it is cancelled, throwing BackupCancelled. Any thread.
BackupKey deriveBackupKey(const QString& password, std::span<const std::uint8_t> salt, std::int64_t rounds,
                          const CancelToken* cancel = nullptr);

} // namespace vorel

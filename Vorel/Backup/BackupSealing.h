#pragma once

#include "Backup/BackupPayload.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace vorel {

class CancelToken;

// Fills the bytes with cryptographically secure random bytes; false when the
// source failed. The default draws from OpenSSL's generator.
using BackupRandom = std::function<bool(std::span<std::uint8_t>)>;
bool systemBackupRandom(std::span<std::uint8_t> bytes);

inline constexpr std::int64_t backupWriteRounds = 150000;

// The largest file taken as a backup. A backup of 10,000 connections and
// 10,000 vault entries with every field filled, each connection and each
// entry carrying a 4096-bit RSA private key, seals to 139.2 MiB; a file
// beyond 160 MiB is not one of ours and is refused unread, so a large file
// never gets to cost the memory its decoding would.
inline constexpr std::int64_t maximumBackupFileBytes = std::int64_t(160) * 1024 * 1024;

// The backup file: one compact JSON object {format "vorel-backup", version 1,
// salt, rounds, sealed}, where sealed is the AES-256-GCM nonce, ciphertext
// and tag of the payload's JSON under a PBKDF2-HMAC-SHA256 key. Both calls
// are pure and may run on any thread; key derivation is the slow part and
// stops early when the token is cancelled (BackupCancelled).

// Throws BackupFailure when the random source or the cipher fails: the
// salt and nonce are never used without fresh random bytes.
QByteArray encryptBackup(const BackupPayload& payload, const QString& password, const CancelToken* cancel = nullptr,
                         const BackupRandom& random = systemBackupRandom);

// Throws BackupError: invalidFile when the bytes are not a backup file of
// ours (including a round count above the maximum, or more bytes than
// maximumBackupFileBytes), wrongPasswordOrCorrupt
// for everything after that.
BackupPayload decryptBackup(const QByteArray& file, const QString& password, const CancelToken* cancel = nullptr);

} // namespace vorel

#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace vorel {

// The outer object of a backup file, before any key is derived: {format
// "vorel-backup", version (any integer), salt, rounds, sealed} with salt and
// sealed in strict padded Base64.
struct BackupEnvelope {
    std::vector<std::uint8_t> salt;
    std::int64_t rounds = 0;
    std::vector<std::uint8_t> sealed;

    // Throws BackupError::invalidFile when the bytes are not such an object,
    // or ask for more key-derivation rounds than any backup of ours has.
    static BackupEnvelope read(const QByteArray& file);
    // Compact JSON with version 1.
    QByteArray write() const;
};

} // namespace vorel

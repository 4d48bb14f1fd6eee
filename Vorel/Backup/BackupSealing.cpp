/*
 * Turns a backup payload into an encrypted file and back again. Encrypting draws a salt and a
 * nonce, derives the key from the password and salt, and packs the sealed block into an envelope
 * along with the salt and round count. Decrypting walks the same path backwards, taking the salt
 * and rounds from the file. The encoded payload sits in a buffer that wipes itself, also when an
 * exception leaves the function. The calls share no state, so each run stands on its own
 * arguments.
 */
#include "Backup/BackupSealing.h"

#include "Backup/BackupEnvelope.h"
#include "Backup/BackupError.h"
#include "Backup/BackupKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace vorel {

namespace {

// nonceSize and tagSize are part of the file layout: openSealed cuts the block with them, so
// changing either makes existing backups unreadable. saltSize only sets the length of new salts,
// as decrypting takes the salt from the envelope.
constexpr std::size_t saltSize = 16;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;

// Frees the context on every way out, including a throw; OpenSSL also clears the key material held
// in it.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// The payload's plaintext JSON, wiped once sealed or opened.
struct WipedBuffer {
    // Keep this the only reference to the bytes: data() detaches a shared QByteArray, and the wipe
    // would then clear a fresh copy and leave the original in memory.
    QByteArray bytes;
    ~WipedBuffer() { OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size())); }
};

[[noreturn]] void sealFailed()
{
    throw BackupFailure(QStringLiteral("The backup could not be encrypted."));
}

auto* unsignedData(QByteArray& bytes) { return reinterpret_cast<unsigned char*>(bytes.data()); }
auto* unsignedData(const QByteArray& bytes) { return reinterpret_cast<const unsigned char*>(bytes.constData()); }

// Takes nonce, ciphertext and tag as one block. The caller must have checked that it holds at
// least 28 bytes, or the subtraction below wraps round. A block of 100 bytes leaves 72 of
// ciphertext, and GCM plaintext has the same length.
QByteArray openSealed(const BackupKey& key, const std::vector<std::uint8_t>& sealed)
{
    const std::size_t cipherSize = sealed.size() - nonceSize - tagSize;
    if (cipherSize > std::size_t(std::numeric_limits<int>::max())) throw BackupError(BackupError::Case::wrongPasswordOrCorrupt);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(static_cast<qsizetype>(cipherSize), Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    std::array<std::uint8_t, tagSize> tag{};
    std::copy(sealed.end() - tagSize, sealed.end(), tag.begin());
    // The order matters: the nonce length is set before the nonce is given, and the tag before the
    // final call, which is where the tag is compared.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), sealed.data()) != 1
        || EVP_DecryptUpdate(ctx.get(), unsignedData(plain), &length, sealed.data() + nonceSize, int(cipherSize)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), unsignedData(plain) + length, &finalLength) != 1) {
        // GCM writes plaintext before the tag is checked, so unverified bytes may already be here,
        // and no WipedBuffer owns them yet.
        OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
        throw BackupError(BackupError::Case::wrongPasswordOrCorrupt);
    }
    return plain;
}

} // namespace

bool systemBackupRandom(std::span<std::uint8_t> bytes)
{
    // RAND_bytes can report failure as 0 or as -1, so only 1 counts as success.
    return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

QByteArray encryptBackup(const BackupPayload& payload, const QString& password, const CancelToken* cancel,
                         const BackupRandom& random)
{
    const WipedBuffer plain{payload.encode()};
    // The cipher call takes its length as an int, so a larger payload is refused before the cast
    // could cut it short.
    if (plain.bytes.size() > std::numeric_limits<int>::max() - 64) sealFailed();
    std::array<std::uint8_t, saltSize> salt{};
    std::array<std::uint8_t, nonceSize> nonce{};
    if (!random || !random(salt) || !random(nonce))
        throw BackupFailure(QStringLiteral("The system's random number generator failed, so no backup was written."));
    const BackupKey key = deriveBackupKey(password, salt, backupWriteRounds, cancel);

    // A payload of 1000 bytes gives a block of 1028: nonce at 0 to 11, ciphertext at 12 to 1011,
    // tag at 1012 to 1027.
    std::vector<std::uint8_t> sealed(nonceSize + static_cast<std::size_t>(plain.bytes.size()) + tagSize);
    std::copy(nonce.begin(), nonce.end(), sealed.begin());
    CipherContext ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The tag exists only after the final call, so it is fetched last, straight into the end of
    // the block.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes().data(), nonce.data()) != 1
        || EVP_EncryptUpdate(ctx.get(), sealed.data() + nonceSize, &length, unsignedData(plain.bytes),
                             int(plain.bytes.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), sealed.data() + nonceSize + length, &finalLength) != 1
        || std::size_t(length + finalLength) != std::size_t(plain.bytes.size())
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), sealed.data() + sealed.size() - tagSize) != 1)
        sealFailed();

    // The round count travels with the file, and decryptBackup uses that number and not the
    // constant.
    return BackupEnvelope{{salt.begin(), salt.end()}, backupWriteRounds, std::move(sealed)}.write();
}

BackupPayload decryptBackup(const QByteArray& file, const QString& password, const CancelToken* cancel)
{
    if (file.size() > maximumBackupFileBytes) throw BackupError(BackupError::Case::invalidFile);
    const BackupEnvelope fields = BackupEnvelope::read(file);
    // Every failure from here on reads the same, whatever its cause, so a
    // wrong password and a damaged file cannot be told apart.
    if (fields.sealed.size() < nonceSize + tagSize) throw BackupError(BackupError::Case::wrongPasswordOrCorrupt);
    try {
        const BackupKey key = deriveBackupKey(password, fields.salt, fields.rounds, cancel);
        const WipedBuffer plain{openSealed(key, fields.sealed)};
        return BackupPayload::decode(plain.bytes);
    } catch (const BackupCancelled&) {
        // Passed on unchanged, so that a cancelled run is not reported as a wrong password.
        throw;
    } catch (const BackupError&) {
        throw;
    } catch (const std::exception&) {
        throw BackupError(BackupError::Case::wrongPasswordOrCorrupt);
    }
}

} // namespace vorel

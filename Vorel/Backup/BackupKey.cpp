#include "Backup/BackupKey.h"

#include "Backup/BackupError.h"
#include "SFTP/CancelToken.h"

#include <QByteArray>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace vorel {

namespace {

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// Wipes the password's bytes however the derivation ends.
struct WipedKeyBytes {
    QByteArray bytes;
    ~WipedKeyBytes() { OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size())); }
};

[[noreturn]] void fail()
{
    throw BackupFailure(QStringLiteral("The backup key could not be derived."));
}

// Between two looks at the cancel flag; a few milliseconds of work.
constexpr std::int64_t roundsPerCancelCheck = 4096;

} // namespace

BackupKey::~BackupKey()
{
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

BackupKey deriveBackupKey(const QString& password, std::span<const std::uint8_t> salt, std::int64_t rounds,
                          const CancelToken* cancel)
{
    const WipedKeyBytes secret{password.toUtf8()};
    std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    if (!mac) fail();
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) fail();
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    // A non-null pointer for the empty password: a null key means "keep the previous one".
    static const unsigned char emptyKey = 0;
    const auto* keyBytes = secret.bytes.isEmpty() ? &emptyKey : reinterpret_cast<const unsigned char*>(secret.bytes.constData());
    if (EVP_MAC_init(ctx.get(), keyBytes, static_cast<std::size_t>(secret.bytes.size()), params) != 1) fail();

    BackupKey result;
    BackupKey block; // U(i), wiped with the result's temporaries
    const unsigned char blockIndex[4] = {0, 0, 0, 1};
    std::size_t length = 0;
    if (EVP_MAC_update(ctx.get(), salt.data(), salt.size()) != 1
        || EVP_MAC_update(ctx.get(), blockIndex, sizeof blockIndex) != 1
        || EVP_MAC_final(ctx.get(), block.bytes().data(), &length, BackupKey::size) != 1 || length != BackupKey::size)
        fail();
    auto t = result.bytes();
    auto u = block.bytes();
    std::copy(u.begin(), u.end(), t.begin());

    for (std::int64_t i = 2; i <= rounds; ++i) {
        if (cancel && i % roundsPerCancelCheck == 0 && cancel->isCancelled()) throw BackupCancelled();
        // A null key restarts the MAC with the key already set, without hashing it again.
        if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx.get(), u.data(), u.size()) != 1
            || EVP_MAC_final(ctx.get(), u.data(), &length, BackupKey::size) != 1 || length != BackupKey::size)
            fail();
        for (std::size_t k = 0; k < BackupKey::size; ++k) t[k] ^= u[k];
    }
    if (cancel && cancel->isCancelled()) throw BackupCancelled();
    return result;
}

} // namespace vorel

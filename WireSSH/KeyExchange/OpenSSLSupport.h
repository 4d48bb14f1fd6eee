#pragma once

#include "WireSSH/Bytes.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>
#include <string_view>

namespace wiressh::openssl {

// A key handle shared by the immutable key values that wrap it. OpenSSL key
// objects may be used from several threads at once for signing and verifying.
using PKey = std::shared_ptr<EVP_PKEY>;
PKey adopt(EVP_PKEY* key);

// Sole owners of the library objects that live within one call.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const noexcept { Free(object); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using OwnedPKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PKeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using ParamBuild = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
// Cleared when freed, as some hold secret scalars.
using BigNumber = Owned<BIGNUM, BN_clear_free>;

// Hash of `bytes` with the named digest ("SHA1", "SHA256", ...).
Bytes digest(std::string_view digestName, ByteView bytes);

// One-shot verification; `digestName` empty for Ed25519 (which hashes inside).
// Any failure of the library counts as "does not verify".
bool verify(EVP_PKEY* key, std::string_view digestName, ByteView signature, ByteView message) noexcept;

// One-shot signing; throws WireSSHCryptoError when the library fails.
Bytes sign(EVP_PKEY* key, std::string_view digestName, ByteView message);

// The last library error as text, for error details.
std::string lastErrorText();

} // namespace wiressh::openssl

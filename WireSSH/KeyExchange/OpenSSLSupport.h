#pragma once

#include "WireSSH/Bytes.h"

#include <openssl/evp.h>

#include <memory>
#include <string_view>

namespace wiressh::openssl {

// A key handle shared by the immutable key values that wrap it. OpenSSL key
// objects may be used from several threads at once for signing and verifying.
using PKey = std::shared_ptr<EVP_PKEY>;
PKey adopt(EVP_PKEY* key);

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

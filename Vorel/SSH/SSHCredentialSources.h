#pragma once

#include "SSH/SSHConnectParams.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"

#include <optional>
#include <string>
#include <vector>

namespace vorel {

// The texts of the readable, non-empty default key files, in order:
// ~/.ssh/id_ed25519, then ~/.ssh/id_ecdsa. A file that is missing, cannot be
// read or is not UTF-8 is skipped.
std::vector<std::string> defaultKeyFiles();

// The keys to offer: the explicit key first (its parse error is thrown to the
// caller unchanged), then, when asked, every default key file that parses (the
// others are skipped without a report). May be empty.
std::vector<wiressh::WireSSHPrivateKey> loadPrivateKeys(const std::optional<std::string>& keyText, bool tryDefaultKeys);

// The password to offer: the given one unless empty, else the cached one for
// the target when caching is on.
std::optional<std::string> effectivePassword(const SSHConnectParams& params);

} // namespace vorel

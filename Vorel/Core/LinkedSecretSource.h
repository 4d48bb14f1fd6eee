#pragma once

#include "Core/Keychain.h"

#include <QUuid>

namespace vorel {

// Where the secrets a connection links to (instead of keeping its own) are
// read from. The vault implements it; the connection records only know this
// much of it. It must outlive the requests made with it.
class LinkedSecretSource {
public:
    virtual ~LinkedSecretSource() = default;
    // Reads the item's secret from the keyring at once (blocking); off the
    // main thread only.
    virtual KeychainRead readSecret(const QUuid& itemId) = 0;
    // The keyring account of the item's secret, for the keyring worker to read.
    virtual QString secretAccount(const QUuid& itemId) const = 0;
    // The item's secret was read for use; main thread.
    virtual void noteSecretUsed(const QUuid& itemId) = 0;
};

} // namespace vorel

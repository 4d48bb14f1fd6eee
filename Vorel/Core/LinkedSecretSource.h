#pragma once

#include "Core/Keychain.h"

#include <QUuid>

namespace vorel {

// Where the secrets a connection links to (instead of keeping its own) are
// read from. The vault implements it; the connection records only know this
// much of it.
class LinkedSecretSource {
public:
    virtual ~LinkedSecretSource() = default;
    virtual KeychainRead readSecret(const QUuid& itemId) = 0;
};

} // namespace vorel

#pragma once

#include <QString>

#include <QUuid>

namespace vorel {

// Where the secrets a connection links to (instead of keeping its own) are
// read from. The vault implements it; the connection records only know this
// much of it. It must outlive the requests made with it.
class LinkedSecretSource {
public:
    virtual ~LinkedSecretSource() = default;
    // The keyring account of the item's secret, for the keyring worker to read.
    virtual QString secretAccount(const QUuid& itemId) const = 0;
    // The item's secret was read for use; main thread.
    virtual void noteSecretUsed(const QUuid& itemId) = 0;
};

} // namespace vorel

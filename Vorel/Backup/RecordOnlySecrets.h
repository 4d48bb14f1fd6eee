#pragma once

#include "Core/ConnectionSecrets.h"

namespace vorel {

// Secrets that ConnectionStore::upsert leaves alone (every field marked as
// not to be touched), for saving a record whose keyring items are written
// elsewhere, off the main thread, or that has none to write.
inline ConnectionSecrets recordOnlySecrets()
{
    ConnectionSecrets secrets;
    for (SecretField field : allSecretFields) secrets.unreadable |= field;
    return secrets;
}

} // namespace vorel

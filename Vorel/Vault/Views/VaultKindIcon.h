#pragma once

#include "Vault/VaultItem.h"

#include <QIcon>

namespace vorel {

// The symbol of an entry kind, from the desktop's icon theme: a lock for
// passwords, a key for SSH keys, braces for API keys, a page for notes.
QIcon vaultKindIcon(VaultKind kind);

} // namespace vorel

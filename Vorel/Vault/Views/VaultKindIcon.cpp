/*
 * Finds the symbol for an entry kind and returns its icon.
 */
#include "Vault/Views/VaultKindIcon.h"

#include "Vault/Views/VaultSymbols.h"

namespace vorel {

QIcon vaultKindIcon(VaultKind kind)
{
    return VaultSymbols::icon(VaultSymbols::kindSymbol(kind));
}

} // namespace vorel

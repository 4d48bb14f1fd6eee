#pragma once

#include "Vault/VaultItem.h"

#include <QIcon>
#include <QString>

namespace vorel::VaultSymbols {

// The vault views' symbols by their names ("lock.fill", "key.fill",
// "folder", ...), from the desktop's icon theme, else drawn by us so that no
// symbol is ever blank.
QIcon icon(const QString& name);

// The symbol of a kind: password "lock.fill", SSH key "key.fill", API key
// "curlybraces", secure note "note.text".
QString kindSymbol(VaultKind kind);

} // namespace vorel::VaultSymbols

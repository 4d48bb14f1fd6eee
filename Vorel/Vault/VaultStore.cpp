#include "Vault/VaultStore.h"

namespace vorel {

VaultStore::VaultStore(QObject* parent) : QObject(parent) {}

} // namespace vorel

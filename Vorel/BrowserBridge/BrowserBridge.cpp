#include "BrowserBridge/BrowserBridge.h"

#include "Vault/VaultStore.h"

#include <QPointer>

namespace vorel {

namespace {
QPointer<VaultStore>& bridgeVault()
{
    static QPointer<VaultStore> vault;
    return vault;
}
} // namespace

void BrowserBridge::start(VaultStore* vault)
{
    bridgeVault() = vault;
}

} // namespace vorel

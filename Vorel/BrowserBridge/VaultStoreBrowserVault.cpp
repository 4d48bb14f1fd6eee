#include "BrowserBridge/VaultStoreBrowserVault.h"

#include "Vault/VaultStore.h"

namespace vorel {

VaultStoreBrowserVault::VaultStoreBrowserVault(VaultStore* store) : m_store(store) {}

QList<VaultItem> VaultStoreBrowserVault::items() const
{
    return m_store ? m_store->items() : QList<VaultItem>();
}

std::function<void()> VaultStoreBrowserVault::revealSecret(const QUuid&, const QString&, bool, SecretDone done)
{
    // No means of consent yet: every request that needs one is refused.
    done(std::nullopt);
    return {};
}

void VaultStoreBrowserVault::readSecret(const QUuid& id, SecretDone done)
{
    done(m_store ? m_store->readSecret(id).text() : std::nullopt);
}

void VaultStoreBrowserVault::upsert(const VaultItem& item, const QString& secret, bool keepDate, Done done)
{
    done(m_store && m_store->upsert(item, secret, keepDate));
}

void VaultStoreBrowserVault::setTOTPIfValid(const QString& text, const QUuid& id, Done done)
{
    done(m_store && !text.isEmpty() && m_store->setTOTP(text, id));
}

void VaultStoreBrowserVault::remove(const QUuid&, Done done)
{
    done(false);
}

void VaultStoreBrowserVault::pushHistory(const QString&, const QUuid&, Done done)
{
    done(false);
}

void VaultStoreBrowserVault::markUsed(const QUuid&) {}

void VaultStoreBrowserVault::currentTOTP(const QUuid&, std::function<void(std::optional<BrowserTOTP>)> done)
{
    done(std::nullopt);
}

QStringList VaultStoreBrowserVault::allGroups() const
{
    QStringList groups;
    for (const VaultItem& item : items())
        if (!groups.contains(item.group)) groups.append(item.group);
    return groups;
}

void VaultStoreBrowserVault::copySecretWithTimeout(const QString&) {}

} // namespace vorel

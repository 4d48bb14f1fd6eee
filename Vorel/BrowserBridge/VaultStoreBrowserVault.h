#pragma once

#include "BrowserBridge/BrowserVault.h"

#include "Vault/VaultStore.h"

#include <QPointer>

namespace vorel {


// The application's vault as the bridge uses it. Main thread only. Calls
// after the store is gone answer as if nothing were there.
class VaultStoreBrowserVault : public BrowserVault {
public:
    explicit VaultStoreBrowserVault(VaultStore* store);

    QList<VaultItem> items() const override;
    std::function<void()> revealSecret(const QUuid& id, const QString& reason, bool allowGrace,
                                       SecretDone done) override;
    void readSecret(const QUuid& id, SecretDone done) override;
    void upsert(const VaultItem& item, const QString& secret, bool keepDate, Done done) override;
    void setTOTPIfValid(const QString& text, const QUuid& id, Done done) override;
    void remove(const QUuid& id, Done done) override;
    void pushHistory(const QString& previousSecret, const QUuid& id, Done done) override;
    void markUsed(const QUuid& id) override;
    void currentTOTP(const QUuid& id, std::function<void(std::optional<BrowserTOTP>)> done) override;
    QStringList allGroups() const override;
    void copySecretWithTimeout(const QString& secret) override;

protected:
    VaultStore* store() const { return m_store.data(); }

private:
    QPointer<VaultStore> m_store;
};

} // namespace vorel

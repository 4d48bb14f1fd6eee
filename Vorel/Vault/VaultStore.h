#pragma once

#include "Core/JsonStoreFile.h"
#include "Core/Keychain.h"
#include "Core/LinkedSecretSource.h"
#include "Vault/VaultItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace vorel {

// The vault's entries (metadata in vault.json, secrets in the keyring). This
// is the part that saved connections rely on: loading, reading an entry's
// secret, adding or replacing an entry, and its one-time-code seed.
// Main thread only; created once at start-up.
class VaultStore : public QObject, public LinkedSecretSource {
    Q_OBJECT
public:
    // Loads vault.json from the data directory at once. A file that cannot be
    // decoded is set aside before anything is written over it.
    explicit VaultStore(QObject* parent = nullptr);

    const QList<VaultItem>& items() const { return m_items; }
    // Files that loading or saving had to set aside, for the main window.
    const QStringList& setAsideFiles() const { return m_file.setAsideFiles(); }

    // The entry's secret. When found, the entry is marked as used (its
    // last-used time) from the event loop, not during this call.
    KeychainRead readSecret(const QUuid& itemId);
    QString secretAccount(const QUuid& itemId) const override;
    // Marks the entry as used, from the event loop.
    void noteSecretUsed(const QUuid& itemId) override;
    // Adds the entry or replaces the one with its id. A non-empty secret is
    // saved (false when that failed); an empty one leaves the stored secret
    // untouched. With keepDates the entry is stored as given.
    bool upsert(VaultItem item, const QString& secret, bool keepDates);
    // Saves (or, when empty, deletes) the entry's one-time-code seed and
    // records whether it has one. False when the keyring refused.
    bool setTOTP(const QString& seed, const QUuid& itemId);

    QString fileName() const { return m_file.path(); }

Q_SIGNALS:
    void itemsChanged();

private:
    void load();
    void save();
    void sortItems();
    void markUsed(const QUuid& itemId);

    JsonStoreFile m_file;
    QList<VaultItem> m_items;
};

} // namespace vorel

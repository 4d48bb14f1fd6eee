#pragma once

#include "Core/JsonStoreFile.h"
#include "Core/Keychain.h"
#include "Core/LinkedSecretSource.h"
#include "Core/RepeatedIds.h"
#include "Vault/TOTP.h"
#include "Vault/VaultHistoryEntry.h"
#include "Vault/VaultImport.h"
#include "Vault/VaultImportReport.h"
#include "Vault/VaultItem.h"
#include "Vault/VaultRevealResult.h"
#include "Vault/VaultWriteResult.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

class KeyringWorker;
class SecretClipboard;
class VaultAuthenticator;

// The vault while the application runs: its entries (metadata in vault.json,
// kept sorted by name), custom groups (vault-groups.json), collapsed groups
// (a user default) and the time of the last authentication. Main thread only;
// created once at start-up.
//
// Secrets, one-time-code seeds and secret histories live in the keyring. Every
// keyring call runs on the keyring worker, never on the main thread; its
// answer is applied on the main thread to the entry with the id it was asked
// for, as that entry is then. Changes that store a secret reach the keyring
// first: an entry is saved only once its secret is stored.
class VaultStore : public QObject, public LinkedSecretSource {
    Q_OBJECT

public:
    // One group of the tree and how deep it lies (0 at the top).
    struct Group {
        QString path;
        int depth = 0;
        bool operator==(const Group&) const = default;
    };

    // Loads the files at once and checks the keyring in the background (dates
    // and one-time-code flags). Records that cannot be decoded are skipped,
    // and then the original file is copied aside for the start-up alert.
    // Records that share an id are given ids of their own.
    explicit VaultStore(KeyringWorker& keyring, QObject* parent = nullptr);
    // For programs without the application's worker: the store runs its own.
    explicit VaultStore(QObject* parent = nullptr);
    ~VaultStore() override;

    // The live store, while there is one.
    static VaultStore* current();

    const QList<VaultItem>& items() const { return m_items; }
    // The entry with the id, or nothing.
    std::optional<VaultItem> item(const QUuid& id) const;
    const QStringList& customGroups() const { return m_customGroups; }
    const QSet<QString>& collapsedGroups() const { return m_collapsedGroups; }
    std::optional<QDateTime> lastAuthAt() const { return m_lastAuthAt; }
    // Files that loading or saving set aside, for the main window.
    QStringList setAsideFiles() const;
    QString fileName() const { return m_file.path(); }
    QString groupsFileName() const { return m_groupsFile.path(); }
    KeyringWorker& keyring() const { return *m_keyring; }
    // True while the keyring checks of loading have not answered yet.
    bool loading() const { return m_loading; }

    // --- Entries -----------------------------------------------------------

    // Adds the entry or replaces the one with its id (the group normalised).
    // A non-empty secret is stored in the keyring first; only when it was
    // stored is the entry saved (updatedAt now, unless keepDate). An empty
    // secret changes metadata alone, at once. With keepDate the entry is
    // stored exactly as given (a restored backup).
    void upsert(const VaultItem& item, const QString& secret, bool keepDate, QObject* context = nullptr,
                std::function<void(const VaultWriteResult&)> done = {});
    // Stores (or, when blank, deletes) the entry's one-time-code seed, then
    // sets hasTOTP. An id no entry has writes nothing: false, and `done` is
    // not called.
    bool setTOTP(const QString& seed, const QUuid& itemId, QObject* context = nullptr,
                 std::function<void(const VaultWriteResult&)> done = {});
    // Removes the entry's secret, seed and history, then the entry. An entry
    // whose items could not all be removed stays listed and is reported.
    void deleteItem(const QUuid& itemId, QObject* context = nullptr,
                    std::function<void(const VaultDeleteReport&)> done = {});
    // deleteItem for every entry; one report for all.
    void deleteAll(QObject* context = nullptr, std::function<void(const VaultDeleteReport&)> done = {});
    // lastUsedAt = now, at most once a minute.
    void markUsed(const QUuid& itemId);

    // --- Secrets -----------------------------------------------------------

    // The entry's secret, read in the calling thread without any prompt
    // (blocks on the keyring: for worker threads, such as a session's secret
    // resolution). Marks the entry used afterwards, on the main thread.
    KeychainRead readSecret(const QUuid& itemId);
    // The keyring account of the entry's secret, for the keyring worker to read.
    QString secretAccount(const QUuid& itemId) const override;
    // Marks the entry as used, from the event loop (any thread may call it).
    void noteSecretUsed(const QUuid& itemId) override;

    // Every use of a secret the user asked for: device-owner authentication
    // (honouring the grace period when allowGrace), then the secret, read with
    // the keyring's own unlock prompt if the keyring is locked. `done` runs
    // later on the main thread, never inside this call. When `context` goes
    // while the authentication prompt is up, the prompt goes too.
    void revealSecret(const VaultItem& item, const QString& reason, bool allowGrace, QObject* context,
                      std::function<void(const VaultRevealResult&)> done);
    // Device-owner authentication alone, as a reveal asks it (the grace
    // period honoured when allowGrace): for work that hands out many secrets
    // at once, such as a backup that carries vault entries. `done` runs later
    // on the main thread with true when the user was authenticated.
    void authenticate(const QString& reason, bool allowGrace, QObject* context, std::function<void(bool)> done);
    // Reveals with the reason "copy “name” from the vault" and copies the
    // secret with the timed clear; `done` gets what the reveal gave.
    void copySecret(const VaultItem& item, QObject* context = nullptr,
                    std::function<void(const VaultRevealResult&)> done = {});
    // Without one, every reveal is cancelled after the alert cannot be shown.
    void setAuthenticator(VaultAuthenticator* authenticator) { m_authenticator = authenticator; }
    SecretClipboard& clipboard() const { return *m_clipboard; }

    // The entry's current one-time code (6 digits, 30 seconds); nothing when
    // it has no seed or the keyring could not be read. Never prompts.
    void currentTOTP(const QUuid& itemId, QObject* context, std::function<void(std::optional<TOTP::Code>)> done);

    // --- Secret history ----------------------------------------------------

    // The earlier secrets, newest first; nothing when the keyring could not
    // be read (missing or undecodable history reads as empty).
    void history(const QUuid& itemId, QObject* context,
                 std::function<void(std::optional<QList<VaultHistoryEntry>>)> done);
    // Records a secret about to be replaced (at most five, newest first, no
    // repeat of the newest). Writes nothing when the history could not be read.
    void pushHistory(const QString& previousSecret, const QUuid& itemId, QObject* context = nullptr,
                     std::function<void(const VaultWriteResult&)> done = {});

    // --- Import ------------------------------------------------------------

    // The duplicate key of a login: "h:" + host + "|" + identity, or, without
    // a host, "n:" + the lower-cased name + "|" + identity.
    static QString importKey(const QString& url, const QString& username, const QString& name);
    // Stores the items as entries under the group (each item's exported
    // folder below it). An item whose key and secret equal an entry's, or an
    // earlier item's, is already present; the vault's secrets are compared in
    // the keyring without marking anything used, and an item whose stored
    // counterpart cannot be read is skipped. vault.json is written once, at
    // the end. False, and nothing done, while another import runs.
    bool importItems(const QList<VaultImport::Item>& items, const QString& group, QObject* context,
                     std::function<void(const VaultImportReport&)> done);
    bool importing() const { return m_importing; }

    // --- Groups ------------------------------------------------------------

    // The group paths in use (entries and custom groups), without ancestors.
    QStringList groupPaths() const;
    // Every group and its ancestors, depth first, siblings in custom order.
    QList<Group> allGroups() const;
    void createGroup(const QString& path);
    void renameGroup(const QString& oldPath, const QString& newPath);
    // nothing: to the top level.
    void moveGroup(const QString& path, const std::optional<QString>& parent);
    void deleteGroup(const QString& path);
    void moveItem(const QUuid& itemId, const QString& path);
    void toggleCollapsed(const QString& path);
    void adoptEntryGroups();

    // For tests that check time rules without waiting: the clock the store reads.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

Q_SIGNALS:
    void itemsChanged();
    void groupsChanged();
    void collapsedGroupsChanged();
    // Loading's keyring checks have answered (or failed; flags then stay).
    void loaded();
    void importingChanged(bool importing);

private:
    void load();
    void separateRenumbered(const QList<RenumberedRecord>& renumbered);
    void checkKeyringAtLoad();
    void saveItems();
    void saveGroups();
    void saveCollapsedGroups();
    void sortItems();
    VaultItem* find(const QUuid& id);
    QDateTime now() const;
    void applyUpsert(VaultItem item, bool secretStored, bool keepDate);
    void runImportChunk(const std::shared_ptr<void>& run);
    void finishImport(const std::shared_ptr<void>& run);
    void readForReveal(const VaultItem& item, QObject* context, std::function<void(const VaultRevealResult&)> done);

    std::unique_ptr<KeyringWorker> m_ownKeyring;
    KeyringWorker* m_keyring = nullptr;
    std::unique_ptr<SecretClipboard> m_clipboard;
    VaultAuthenticator* m_authenticator = nullptr;
    JsonStoreFile m_file;
    JsonStoreFile m_groupsFile;
    QList<VaultItem> m_items;
    QStringList m_customGroups;
    QSet<QString> m_collapsedGroups;
    std::optional<QDateTime> m_lastAuthAt;
    bool m_loading = false;
    bool m_importing = false;
    std::function<QDateTime()> m_now;
};

} // namespace vorel

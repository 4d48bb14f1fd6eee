// Loading, saving and the entries of the vault store.
#include "Vault/VaultStore.h"

#include "Core/DataDirectory.h"
#include "Core/GroupPath.h"
#include "Core/KeyringItemCopy.h"
#include "Core/KeyringWorker.h"
#include "Core/Log.h"
#include "Core/SecretServiceKeychain.h"
#include "Core/UserDefaults.h"
#include "Vault/SecretClipboard.h"
#include "Vault/VaultReply.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace vorel {

namespace {

// Loads the vault's entries and groups from two JSON files, keeps the entries sorted by name, and
// changes them together with their keyring items. Loading runs in the constructor: decode, give
// repeated ids new ones, sort, publish the store as current, then ask the keyring about presence
// and dates. A change that touches the keyring gives the worker copied values, and its answer
// finds the entry again by id, because m_items may have changed meanwhile. Changes to metadata
// alone are applied at once. Saving rewrites the whole file, and itemsChanged follows the save.
QPointer<VaultStore>& currentStore()
{
    // A QPointer turns null by itself when the store is destroyed, so current() gives null rather
    // than a dangling pointer.
    static QPointer<VaultStore> store;
    return store;
}

const QString collapsedGroupsKey = QStringLiteral("vorel.vaultCollapsedGroups");

QString quoted(const QString& name)
{
    return QStringLiteral("“%1”").arg(name);
}

// For a keyring that answered with a refusal; a timeout shows the reply's own message instead.
QString refusedSecretSentence(const QString& name)
{
    return QCoreApplication::translate("Vault",
                                       "The keyring refused to store the secret of %1, so the entry was not saved. "
                                       "Unlock the keyring and try again.")
        .arg(quoted(name));
}

QString refusedSeedSentence(const QString& name)
{
    return QCoreApplication::translate("Vault",
                                       "The keyring refused to store the one-time code of %1. Unlock the keyring "
                                       "and try again.")
        .arg(quoted(name));
}

// One sentence serves both deletes: entries A and B kept together are listed as “A”, “B”.
QString keptSentence(const QList<VaultItem>& kept)
{
    QStringList names;
    for (const VaultItem& item : kept) names.append(quoted(item.name));
    return QCoreApplication::translate("Vault",
                                       "The keyring did not let Vorel remove the secrets of %1, so it stays in the "
                                       "vault. Unlock the keyring and delete it again.")
        .arg(names.join(QStringLiteral(", ")));
}

// The keyring's answer about one entry at load: its secret's and its seed's items.
struct LoadProbe {
    // Its modification date fills in an entry's missing updatedAt.
    KeychainPresence secret;
    // Its status decides hasTOTP, unless the check failed.
    KeychainPresence seed;
};

} // namespace

// The worker is borrowed and must outlive the store, which holds only a plain pointer to it.
VaultStore::VaultStore(KeyringWorker& keyring, QObject* parent)
    : QObject(parent)
    , m_keyring(&keyring)
    , m_clipboard(std::make_unique<SecretClipboard>())
    , m_file(QDir(dataDirectory()).filePath(QStringLiteral("vault.json")))
    , m_groupsFile(QDir(dataDirectory()).filePath(QStringLiteral("vault-groups.json")))
{
    load();
}

// m_ownKeyring is declared before m_keyring, so it is built first and get() has a worker to
// return. Swapping the two members would leave m_keyring null.
VaultStore::VaultStore(QObject* parent)
    : QObject(parent)
    , m_ownKeyring(std::make_unique<KeyringWorker>())
    , m_keyring(m_ownKeyring.get())
    , m_clipboard(std::make_unique<SecretClipboard>())
    , m_file(QDir(dataDirectory()).filePath(QStringLiteral("vault.json")))
    , m_groupsFile(QDir(dataDirectory()).filePath(QStringLiteral("vault-groups.json")))
{
    load();
}

// Defined here because the header only forward-declares KeyringWorker and SecretClipboard, and
// unique_ptr needs the complete types to delete them.
VaultStore::~VaultStore() = default;

VaultStore* VaultStore::current()
{
    return currentStore();
}

// Returns a copy, which stays valid when the list is later sorted or shortened.
std::optional<VaultItem> VaultStore::item(const QUuid& id) const
{
    for (const VaultItem& item : m_items)
        if (item.id == id) return item;
    return std::nullopt;
}

QStringList VaultStore::setAsideFiles() const
{
    return m_file.setAsideFiles() + m_groupsFile.setAsideFiles();
}

// The pointer leads into m_items and is good only until the list is next appended to, sorted or
// shortened. Never carry it into a keyring callback; capture the id and call find again there.
VaultItem* VaultStore::find(const QUuid& id)
{
    const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const VaultItem& i) { return i.id == id; });
    return found == m_items.end() ? nullptr : &*found;
}

// UTC unless setClock has put another clock in place.
QDateTime VaultStore::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void VaultStore::load()
{
    // One record that cannot be decoded costs that record, never the vault:
    // the others load, and the original file is kept beside the new one.
    m_file.load(
        [this](const QByteArray& bytes) {
            const QJsonDocument document = json::parse(bytes);
            // A root that is not an array throws out of this lambda and fails the file as a whole,
            // whereas a bad record is caught inside the loop.
            if (!document.isArray()) throw JsonDecodeError(QStringLiteral("expected an array"));
            const QJsonArray array = document.array();
            int skipped = 0;
            for (qsizetype i = 0; i < array.size(); ++i) {
                try {
                    m_items.append(VaultItem::fromJson(json::asObject(array.at(i), QStringLiteral("[%1]").arg(i))));
                } catch (const JsonDecodeError& error) {
                    ++skipped;
                    log::write(log::Tag::vorel,
                               QStringLiteral("vault.json kaydı atlandı [%1]: %2").arg(i).arg(QString::fromUtf8(error.what())));
                }
            }
            // Has to happen before the next save, which writes only the decoded records and would
            // lose the skipped ones.
            if (skipped > 0) m_file.copyAside();
        },
        [](const QString& reason) {
            log::write(log::Tag::vorel, QStringLiteral("vault.json okunamadı: %1").arg(reason));
        });

    m_groupsFile.load(
        [this](const QByteArray& bytes) {
            const QJsonDocument document = json::parse(bytes);
            if (!document.isArray()) throw JsonDecodeError(QStringLiteral("expected an array"));
            bool skipped = false;
            for (const QJsonValue& value : document.array()) {
                // The strings keep their file order, which is also the order that allGroups uses
                // for siblings.
                if (value.isString())
                    m_customGroups.append(value.toString());
                else
                    skipped = true;
            }
            if (skipped) m_groupsFile.copyAside();
        },
        [](const QString& reason) {
            log::write(log::Tag::vorel, QStringLiteral("vault-groups.json okunamadı: %1").arg(reason));
        });

    const QStringList collapsed = UserDefaults::storedStringList(collapsedGroupsKey).value_or(QStringList());
    m_collapsedGroups = QSet<QString>(collapsed.cbegin(), collapsed.cend());

    // In file order, before the sort: the first of them keeps the id.
    const QList<RenumberedRecord> renumbered = renumberRepeatedIds(m_items);
    sortItems();
    // Published before the keyring is asked, so current() already works while loading() is still
    // true.
    currentStore() = this;
    if (!renumbered.isEmpty()) separateRenumbered(renumbered);
    checkKeyringAtLoad();
}

// Nothing is moved or deleted: the first entry keeps its secret, seed and
// history, and each later one gets copies of them under its new id. The file
// is written once, with the new ids. The copies run on the keyring worker
// ahead of the load's own check, which then finds each copied seed.
void VaultStore::separateRenumbered(const QList<RenumberedRecord>& renumbered)
{
    log::write(log::Tag::vorel,
               QStringLiteral("vault.json içinde kimliği yinelenen %1 kayda yeni kimlik verildi").arg(renumbered.size()));
    QList<KeyringItemCopy> copies;
    for (const RenumberedRecord& record : renumbered) {
        // Items carrying nothing but an id are enough here, which holds as long as account names
        // are built from the id alone.
        VaultItem original;
        original.id = record.original;
        VaultItem renamed;
        renamed.id = record.renumbered;
        copies.append({original.secretAccount(), renamed.secretAccount()});
        copies.append({original.totpAccount(), renamed.totpAccount()});
        copies.append({original.historyAccount(), renamed.historyAccount()});
    }
    // The new ids are on disk before the copies are queued, so no keyring item is made for an id
    // that the file does not know yet.
    saveItems();
    copyKeyringItems(*m_keyring, std::move(copies), KeychainAccessibility::whenUnlockedThisDeviceOnly, this);
}

// The keyring is asked only about the items' presence and dates: nothing
// read, nothing unlocked, so loading never raises a prompt. A keyring that
// cannot be asked changes nothing (a locked one still answers).
void VaultStore::checkKeyringAtLoad()
{
    // An empty vault has nothing to ask about: loading() stays false and loaded() is not emitted.
    if (m_items.isEmpty()) return;
    QList<QPair<QUuid, QPair<QString, QString>>> accounts;
    // The worker gets ids and account names by value, so its job never touches m_items from
    // another thread.
    for (const VaultItem& item : m_items) accounts.append({item.id, {item.secretAccount(), item.totpAccount()}});
    m_loading = true;
    using Probes = QHash<QUuid, LoadProbe>;
    m_keyring->perform<Probes>(
        [accounts](const SecretServiceKeychain& keychain) {
            Probes probes;
            for (const auto& [id, names] : accounts)
                probes.insert(id, LoadProbe{keychain.presence(names.first), keychain.presence(names.second)});
            return probes;
        },
        this,
        [this](std::optional<Probes> probes) {
            // Cleared before the signals, so a slot connected to loaded() sees loading() as false.
            m_loading = false;
            if (!probes) {
                log::write(log::Tag::vorel, QStringLiteral("Anahtarlık yüklemede yanıt vermedi; kasa bayrakları aynı kaldı"));
                Q_EMIT loaded();
                return;
            }
            bool changed = false;
            for (VaultItem& item : m_items) {
                const auto found = probes->constFind(item.id);
                // An entry added after the question was asked has no probe and keeps its flags.
                if (found == probes->cend()) continue;
                // Only a missing date is filled in; one read from the file is never overwritten.
                if (!item.updatedAt && found->secret.modified) {
                    item.updatedAt = found->secret.modified;
                    changed = true;
                }
                const auto seed = found->seed.status;
                // A failed check says nothing about the seed, so the flag stays as it was.
                // Treating it as absent would clear hasTOTP on an entry that still has its code.
                // The date above is handled first and does not depend on this.
                if (seed == KeychainPresence::Status::failed) continue;
                const bool hasSeed = seed == KeychainPresence::Status::present;
                if (item.hasTOTP != hasSeed) {
                    item.hasTOTP = hasSeed;
                    changed = true;
                }
            }
            // One write covers all corrected entries, and loaded() comes last, so its listeners
            // find the corrected flags.
            if (changed) {
                saveItems();
                Q_EMIT itemsChanged();
            }
            Q_EMIT loaded();
        });
}

void VaultStore::saveItems()
{
    QJsonArray array;
    for (const VaultItem& item : m_items) array.append(item.toJson());
    m_file.write(json::encode(array));
}

void VaultStore::saveGroups()
{
    m_groupsFile.write(json::encode(QJsonArray::fromStringList(m_customGroups)));
}

void VaultStore::saveCollapsedGroups()
{
    UserDefaults::setValue(collapsedGroupsKey, QStringList(m_collapsedGroups.cbegin(), m_collapsedGroups.cend()));
}

void VaultStore::sortItems()
{
    // The stable sort keeps entries whose names compare equal in their present order, so they
    // don't swap places on each save.
    std::stable_sort(m_items.begin(), m_items.end(), [](const VaultItem& a, const VaultItem& b) {
        return compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    });
}

void VaultStore::upsert(const VaultItem& item, const QString& secret, bool keepDate, QObject* context,
                        std::function<void(const VaultWriteResult&)> done)
{
    VaultReply<VaultWriteResult> reply(context, std::move(done));
    // Nothing goes to the keyring here, so a secret stored earlier stays as it is. The reply is
    // still delayed, so that the caller's callback does not run inside upsert.
    if (secret.isEmpty()) {
        applyUpsert(item, false, keepDate);
        reply.later(this, VaultWriteResult::ok());
        return;
    }
    // The item is captured by value because the caller's reference may be gone when the answer
    // arrives. Until then m_items is unchanged, and after a refusal it stays so.
    m_keyring->save(secret, item.secretAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly, this,
                    [this, item, keepDate, reply](const KeyringWriteReply& written) {
                        if (!written.done) {
                            reply(VaultWriteResult::refused(written.timedOut ? written.message()
                                                                             : refusedSecretSentence(item.name)));
                            return;
                        }
                        // Applied before the reply, so the callback already finds the entry in the
                        // store.
                        applyUpsert(item, true, keepDate);
                        reply(VaultWriteResult::ok());
                    });
}

// Merges the given entry with the stored one. Say the stored entry has updatedAt 10:00 and
// lastUsedAt 11:00: a rename without a secret keeps both; a new secret stored at 12:00 gives
// updatedAt 12:00 and keeps 11:00; keepDate takes both dates from the given item.
void VaultStore::applyUpsert(VaultItem item, bool secretStored, bool keepDate)
{
    item.group = normalizedGroupName(item.group);
    if (secretStored && !keepDate) item.updatedAt = now();
    if (VaultItem* stored = find(item.id)) {
        if (!keepDate) {
            // The caller's copy may be older than the last markUsed, so the stored time wins.
            item.lastUsedAt = stored->lastUsedAt;
            // updatedAt dates the secret, not the metadata, so an edit without a new secret must
            // not move it.
            if (!secretStored) item.updatedAt = stored->updatedAt;
        }
        *stored = item;
    } else {
        m_items.append(item);
    }
    // Sorting moves entries, so the pointer from find must not be used after this.
    sortItems();
    saveItems();
    Q_EMIT itemsChanged();
}

bool VaultStore::setTOTP(const QString& seed, const QUuid& itemId, QObject* context,
                         std::function<void(const VaultWriteResult&)> done)
{
    const VaultItem* entry = find(itemId);
    if (!entry) return false; // a seed nobody could ever read is not written
    // The same trimmed text is stored and later decides hasTOTP, so a seed of spaces counts as
    // blank in both places.
    const QString trimmed = seed.trimmed();
    // Copied now for the refusal sentence, since the entry pointer may no longer be valid when the
    // answer comes.
    const QString name = entry->name;
    VaultReply<VaultWriteResult> reply(context, std::move(done));
    m_keyring->save(trimmed, entry->totpAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly, this,
                    [this, itemId, trimmed, name, reply](const KeyringWriteReply& written) {
                        if (!written.done) {
                            reply(VaultWriteResult::refused(written.timedOut ? written.message()
                                                                             : refusedSeedSentence(name)));
                            return;
                        }
                        // Looked up again because the entry may have moved or been deleted while
                        // the keyring worked; without an entry there is no flag to set.
                        if (VaultItem* stored = find(itemId)) {
                            stored->hasTOTP = !trimmed.isEmpty();
                            saveItems();
                            Q_EMIT itemsChanged();
                        }
                        reply(VaultWriteResult::ok());
                    });
    return true;
}

void VaultStore::deleteItem(const QUuid& itemId, QObject* context, std::function<void(const VaultDeleteReport&)> done)
{
    // An id that no entry has still gets its keyring items removed, using an otherwise blank item
    // for the account names.
    VaultItem probe;
    probe.id = itemId;
    if (const VaultItem* entry = find(itemId)) probe = *entry;
    VaultReply<VaultDeleteReport> reply(context, std::move(done));
    const QStringList accounts{probe.secretAccount(), probe.totpAccount(), probe.historyAccount()};
    m_keyring->perform<bool>(
        [accounts](const SecretServiceKeychain& keychain) {
            bool all = true;
            // remove() stands before && so that it runs for each account; the other way round, the
            // first failure would leave the remaining items untried.
            for (const QString& account : accounts) all = keychain.remove(account) && all;
            return all;
        },
        this,
        [this, itemId, reply](std::optional<bool> removed) {
            VaultDeleteReport report;
            // No answer from the worker counts as a failure, so the entry stays.
            if (removed.value_or(false)) {
                const auto before = m_items.size();
                m_items.removeIf([&](const VaultItem& i) { return i.id == itemId; });
                // The file is written only if the entry was still listed.
                if (m_items.size() != before) {
                    saveItems();
                    Q_EMIT itemsChanged();
                }
            } else if (const VaultItem* entry = find(itemId)) {
                report.kept.append(*entry);
                report.message = keptSentence(report.kept);
            }
            reply(report);
        });
}

void VaultStore::deleteAll(QObject* context, std::function<void(const VaultDeleteReport&)> done)
{
    VaultReply<VaultDeleteReport> reply(context, std::move(done));
    if (m_items.isEmpty()) {
        reply.later(this, VaultDeleteReport{});
        return;
    }
    QList<QPair<QUuid, QStringList>> accounts;
    // A snapshot of what this delete covers; the answer is matched against it, not against the
    // list as it is by then.
    for (const VaultItem& item : m_items)
        accounts.append({item.id, {item.secretAccount(), item.totpAccount(), item.historyAccount()}});
    using Failed = QSet<QUuid>;
    m_keyring->perform<Failed>(
        [accounts](const SecretServiceKeychain& keychain) {
            Failed failed;
            // A failure does not stop the loop, and one failed item out of an entry's three is
            // enough to keep that entry.
            for (const auto& [id, names] : accounts)
                for (const QString& account : names)
                    if (!keychain.remove(account)) failed.insert(id);
            return failed;
        },
        this,
        [this, accounts, reply](std::optional<Failed> failed) {
            QSet<QUuid> removed;
            // With entries A, B and C and a failure for B, removed holds A and C, and B is
            // reported as kept. Without any answer removed stays empty, so every entry asked about
            // is kept.
            for (const auto& [id, names] : accounts)
                if (failed && !failed->contains(id)) removed.insert(id);
            VaultDeleteReport report;
            for (const VaultItem& item : m_items)
                if (!removed.contains(item.id)) {
                    // Entries added meanwhile were never part of this delete.
                    const bool asked = std::any_of(accounts.cbegin(), accounts.cend(),
                                                   [&](const auto& a) { return a.first == item.id; });
                    if (asked) report.kept.append(item);
                }
            if (!removed.isEmpty()) {
                m_items.removeIf([&](const VaultItem& i) { return removed.contains(i.id); });
                saveItems();
                Q_EMIT itemsChanged();
            }
            if (!report.kept.isEmpty()) report.message = keptSentence(report.kept);
            reply(report);
        });
}

void VaultStore::markUsed(const QUuid& itemId)
{
    VaultItem* entry = find(itemId);
    if (!entry) return;
    const QDateTime moment = now();
    // An entry used at 12:00:00 is left alone at 12:00:59 and updated from 12:01:00 on, which
    // spares a file write and a signal for each use in quick succession.
    if (entry->lastUsedAt && entry->lastUsedAt->msecsTo(moment) < 60'000) return;
    entry->lastUsedAt = moment;
    saveItems();
    Q_EMIT itemsChanged();
}

} // namespace vorel

// Taking over the logins of another password manager's export.
#include "Vault/VaultStore.h"

#include "Core/GroupPath.h"
#include "Core/KeyringWorker.h"
#include "Core/Log.h"
#include "Core/SecretServiceKeychain.h"
#include "Vault/NormalizedHost.h"
#include "Vault/VaultReply.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <memory>

namespace vorel {

namespace {

// Items compared and stored per keyring request: each request has the
// worker's deadline, which a whole large export could outlast.
constexpr qsizetype chunkSize = 20;

enum class Outcome { imported, alreadyPresent, notChecked, notStored };

// One item on its way into the vault.
struct Planned {
    QString key;
    QString secret;
    QString seed;        // empty: none, or one that gives no code
    VaultItem entry;     // the new entry, should it be stored
    QStringList existing; // secret accounts of the vault's entries with the same key
};

struct ImportRun {
    QList<Planned> planned;
    qsizetype next = 0;
    // Secrets of this import's items stored so far, by key, for the duplicate
    // test within one file. Dropped when the run ends.
    QHash<QString, QStringList> storedSecrets;
    QList<VaultItem> stored;
    VaultImportReport report;
    VaultReply<VaultImportReport> reply;
};

struct ChunkResult {
    QList<Outcome> outcomes;
    QList<bool> seedStored;
};

// Runs on the keyring worker: compares and stores one chunk, in order.
ChunkResult importChunk(const SecretServiceKeychain& keychain, const QList<Planned>& chunk,
                        QHash<QString, QStringList> earlier)
{
    ChunkResult result;
    QHash<QString, KeychainRead> reads;
    for (const Planned& item : chunk) {
        bool equal = earlier.value(item.key).contains(item.secret);
        bool unreadable = false;
        for (qsizetype i = 0; !equal && i < item.existing.size(); ++i) {
            const QString& account = item.existing.at(i);
            auto found = reads.constFind(account);
            if (found == reads.cend()) found = reads.insert(account, keychain.read(account));
            // No secret stored reads as the empty one: a login imported without
            // a password matches itself on the next import.
            if (found->failed())
                unreadable = true;
            else if (found->value == item.secret)
                equal = true;
        }
        Outcome outcome = Outcome::imported;
        bool seedStored = false;
        const auto access = KeychainAccessibility::whenUnlockedThisDeviceOnly;
        if (equal) {
            outcome = Outcome::alreadyPresent;
        } else if (unreadable) {
            outcome = Outcome::notChecked;
        } else if (!item.secret.isEmpty() && !keychain.save(item.secret, item.entry.secretAccount(), access)) {
            outcome = Outcome::notStored;
        } else if (!item.seed.isEmpty()) {
            seedStored = keychain.save(item.seed, item.entry.totpAccount(), access);
            if (!seedStored) {
                // Half an entry is not stored: its secret goes again.
                keychain.remove(item.entry.secretAccount());
                outcome = Outcome::notStored;
            }
        }
        if (outcome == Outcome::imported) earlier[item.key].append(item.secret);
        result.outcomes.append(outcome);
        result.seedStored.append(seedStored);
    }
    return result;
}

QString itemGroupPath(const QString& base, const QString& folder)
{
    QString levels = folder;
    levels.replace(u'\\', u'/');
    if (levels.isEmpty()) return base;
    return joinGroupPath(splitGroupPath(base) + splitGroupPath(levels));
}

} // namespace

QString VaultStore::importKey(const QString& url, const QString& username, const QString& name)
{
    const QString host = normalizedHost(url).value_or(QString());
    VaultItem probe;
    probe.name = name;
    probe.username = username;
    const QString identity = probe.loginIdentity().toLower();
    if (!host.isEmpty()) return QStringLiteral("h:") + host + u'|' + identity;
    return QStringLiteral("n:") + name.toLower() + u'|' + identity;
}

bool VaultStore::importItems(const QList<VaultImport::Item>& items, const QString& group, QObject* context,
                             std::function<void(const VaultImportReport&)> done)
{
    if (m_importing) return false;
    auto run = std::make_shared<ImportRun>(ImportRun{{}, 0, {}, {}, {}, VaultReply<VaultImportReport>(context, std::move(done))});

    QHash<QString, QStringList> known;
    for (const VaultItem& entry : m_items)
        known[importKey(entry.url, entry.username, entry.name)].append(entry.secretAccount());

    const QString base = normalizedGroupName(group);
    const QDateTime moment = now();
    for (const VaultImport::Item& item : items) {
        Planned plan;
        plan.key = importKey(item.url, item.username, item.name);
        plan.secret = item.password;
        plan.existing = known.value(plan.key);
        // Tested as exported: a link that asks for codes of another kind gives none.
        const QString seed = TOTP::secret(item.totp);
        if (!seed.isEmpty() && TOTP::code(item.totp, moment, 6, 30)) plan.seed = seed;
        VaultItem& entry = plan.entry;
        entry.id = QUuid::createUuid();
        entry.name = !item.name.isEmpty() ? item.name : !item.url.isEmpty() ? item.url : item.username;
        entry.username = item.username;
        entry.url = item.url;
        entry.kind = item.kind;
        entry.group = itemGroupPath(base, item.folder);
        run->planned.append(std::move(plan));
    }

    m_importing = true;
    Q_EMIT importingChanged(true);
    // Answered later, never inside this call, even for an empty list.
    QTimer::singleShot(0, this, [this, run] { runImportChunk(run); });
    return true;
}

void VaultStore::runImportChunk(const std::shared_ptr<void>& state)
{
    const auto run = std::static_pointer_cast<ImportRun>(state);
    if (run->next >= run->planned.size()) {
        finishImport(state);
        return;
    }
    const QList<Planned> chunk = run->planned.mid(run->next, chunkSize);
    QHash<QString, QStringList> earlier;
    for (const Planned& item : chunk)
        if (const auto found = run->storedSecrets.constFind(item.key); found != run->storedSecrets.cend())
            earlier.insert(item.key, *found);
    m_keyring->perform<ChunkResult>(
        [chunk, earlier](const SecretServiceKeychain& keychain) { return importChunk(keychain, chunk, earlier); }, this,
        [this, run, state](std::optional<ChunkResult> result) {
            const qsizetype first = run->next;
            const qsizetype count = std::min(chunkSize, run->planned.size() - first);
            run->next = first + count;
            if (!result) {
                // The keyring stopped answering: what it may have taken is not
                // known, and nothing after it was compared.
                log::write(log::Tag::vorel, QStringLiteral("İçe aktarma: anahtarlık yanıt vermedi"));
                run->report.notStored += int(count);
                run->report.notChecked += int(run->planned.size() - run->next);
                run->next = run->planned.size();
                finishImport(state);
                return;
            }
            for (qsizetype i = 0; i < count; ++i) {
                Planned& item = run->planned[first + i];
                switch (result->outcomes.at(i)) {
                case Outcome::imported: {
                    ++run->report.imported;
                    run->storedSecrets[item.key].append(item.secret);
                    VaultItem entry = item.entry;
                    if (!item.secret.isEmpty()) entry.updatedAt = now();
                    entry.hasTOTP = result->seedStored.at(i);
                    run->stored.append(entry);
                    break;
                }
                case Outcome::alreadyPresent: ++run->report.alreadyPresent; break;
                case Outcome::notChecked: ++run->report.notChecked; break;
                case Outcome::notStored: ++run->report.notStored; break;
                }
                item.secret.clear();
            }
            runImportChunk(state);
        });
}

void VaultStore::finishImport(const std::shared_ptr<void>& state)
{
    const auto run = std::static_pointer_cast<ImportRun>(state);
    run->storedSecrets.clear();
    run->planned.clear();
    if (!run->stored.isEmpty()) {
        m_items.append(run->stored);
        sortItems();
        saveItems();
        QSet<QString> groups;
        for (const VaultItem& entry : std::as_const(run->stored)) groups.insert(entry.group);
        for (const QString& path : std::as_const(groups)) createGroup(path);
        Q_EMIT itemsChanged();
    }
    m_importing = false;
    Q_EMIT importingChanged(false);
    run->reply(run->report);
}

} // namespace vorel

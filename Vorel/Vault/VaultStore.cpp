#include "Vault/VaultStore.h"

#include "Core/DataDirectory.h"
#include "Core/GroupPath.h"
#include "Core/Log.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>

namespace vorel {

namespace {

QString trimmedSeed(const QString& seed)
{
    qsizetype begin = 0;
    qsizetype end = seed.size();
    auto isBlank = [](QChar c) { return c.isSpace(); };
    while (begin < end && isBlank(seed.at(begin))) ++begin;
    while (end > begin && isBlank(seed.at(end - 1))) --end;
    return seed.mid(begin, end - begin);
}

} // namespace

VaultStore::VaultStore(QObject* parent)
    : QObject(parent), m_file(QDir(dataDirectory()).filePath(QStringLiteral("vault.json")))
{
    load();
}

void VaultStore::load()
{
    m_file.load(
        [this](const QByteArray& bytes) {
            const QJsonDocument document = json::parse(bytes);
            if (!document.isArray()) throw JsonDecodeError(QStringLiteral("expected an array"));
            const QJsonArray array = document.array();
            QList<VaultItem> items;
            for (qsizetype i = 0; i < array.size(); ++i)
                items.append(VaultItem::fromJson(json::asObject(array.at(i), QStringLiteral("[%1]").arg(i))));
            m_items = std::move(items);
            sortItems();
        },
        [](const QString& reason) {
            log::write(log::Tag::vorel, QStringLiteral("vault.json okunamadı: %1").arg(reason));
        });
}

void VaultStore::save()
{
    QJsonArray array;
    for (const VaultItem& item : m_items) array.append(item.toJson());
    // Never written over a file that could not be moved out of the way.
    m_file.write(json::encode(array));
}

void VaultStore::sortItems()
{
    std::stable_sort(m_items.begin(), m_items.end(), [](const VaultItem& a, const VaultItem& b) {
        return compareLocalizedCaseInsensitive(a.name, b.name) < 0;
    });
}

KeychainRead VaultStore::readSecret(const QUuid& itemId)
{
    KeychainRead result = keychainRead(secretAccount(itemId));
    if (result.found()) noteSecretUsed(itemId);
    return result;
}

QString VaultStore::secretAccount(const QUuid& itemId) const
{
    VaultItem probe;
    probe.id = itemId;
    return probe.secretAccount();
}

void VaultStore::noteSecretUsed(const QUuid& itemId)
{
    QMetaObject::invokeMethod(this, [this, itemId] { markUsed(itemId); }, Qt::QueuedConnection);
}

void VaultStore::markUsed(const QUuid& itemId)
{
    for (VaultItem& item : m_items) {
        if (item.id != itemId) continue;
        item.lastUsedAt = QDateTime::currentDateTimeUtc();
        save();
        Q_EMIT itemsChanged();
        return;
    }
}

bool VaultStore::upsert(VaultItem item, const QString& secret, bool keepDates)
{
    item.group = normalizedGroupName(item.group);
    if (!secret.isEmpty() && !keepDates) item.updatedAt = QDateTime::currentDateTimeUtc();
    const auto existing = std::find_if(m_items.begin(), m_items.end(), [&](const VaultItem& i) { return i.id == item.id; });
    if (existing != m_items.end()) {
        if (!keepDates) {
            item.lastUsedAt = existing->lastUsedAt;
            if (secret.isEmpty()) item.updatedAt = existing->updatedAt;
        }
        *existing = item;
    } else {
        m_items.append(item);
    }
    sortItems();
    bool stored = true;
    if (!secret.isEmpty())
        stored = keychainSave(secret, item.secretAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly);
    save();
    Q_EMIT itemsChanged();
    return stored;
}

bool VaultStore::setTOTP(const QString& seed, const QUuid& itemId)
{
    VaultItem probe;
    probe.id = itemId;
    const QString trimmed = trimmedSeed(seed);
    const bool stored = keychainSave(trimmed, probe.totpAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly);
    if (!stored) return false; // the entry keeps telling the truth about the keyring
    for (VaultItem& item : m_items) {
        if (item.id != itemId) continue;
        item.hasTOTP = !trimmed.isEmpty();
        save();
        Q_EMIT itemsChanged();
        break;
    }
    return true;
}

} // namespace vorel

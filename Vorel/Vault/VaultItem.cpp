/*
 * Converts the metadata of a vault entry to and from JSON and derives values from it: keyring
 * account names, display texts, a login and the secret's age. The derived values are computed from
 * the fields at each call and nothing is cached, so a changed field shows at once. toJson and
 * fromJson have to agree on keys and value forms, dates included, so a new field belongs in both
 * and should be considered for qHash.
 */
#include "Vault/VaultItem.h"

#include "Core/TrimmedSpacesAndTabs.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QTimeZone>

namespace vorel {

QString title(VaultKind kind)
{
    switch (kind) {
    case VaultKind::password: return QCoreApplication::translate("VaultKind", "Password");
    case VaultKind::sshKey: return QCoreApplication::translate("VaultKind", "SSH Key");
    case VaultKind::apiKey: return QCoreApplication::translate("VaultKind", "API Key / Token");
    case VaultKind::note: return QCoreApplication::translate("VaultKind", "Secure Note");
    }
    // Reached just for a value outside the enumerators, since each kind returns above.
    return {};
}

QJsonObject VaultItem::toJson(DateForm dates) const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidString(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("username"), username},
        {QStringLiteral("url"), url},
        {QStringLiteral("kind"), vaultKindValues.rawValue(kind)},
        {QStringLiteral("group"), group},
        {QStringLiteral("publicKey"), publicKey},
        {QStringLiteral("hasTOTP"), hasTOTP},
    };
    if (updatedAt) object.insert(QStringLiteral("updatedAt"), json::encodeDate(*updatedAt, dates));
    if (lastUsedAt) object.insert(QStringLiteral("lastUsedAt"), json::encodeDate(*lastUsedAt, dates));
    if (rotationDays) object.insert(QStringLiteral("rotationDays"), *rotationDays);
    return object;
}

VaultItem VaultItem::fromJson(const QJsonObject& object, DateForm dates)
{
    VaultItem item;
    item.id = json::requiredUuid(object, QStringLiteral("id"));
    item.name = json::requiredString(object, QStringLiteral("name"));
    item.username = json::optionalString(object, QStringLiteral("username")).value_or(QString());
    item.url = json::optionalString(object, QStringLiteral("url")).value_or(QString());
    item.kind = vaultKindValues.read(object, QStringLiteral("kind")).value_or(VaultKind::password);
    item.group = json::optionalString(object, QStringLiteral("group")).value_or(QStringLiteral("General"));
    item.updatedAt = json::optionalDate(object, QStringLiteral("updatedAt"), dates);
    item.lastUsedAt = json::optionalDate(object, QStringLiteral("lastUsedAt"), dates);
    item.publicKey = json::optionalString(object, QStringLiteral("publicKey")).value_or(QString());
    item.rotationDays = json::optionalInteger(object, QStringLiteral("rotationDays"));
    item.hasTOTP = json::optionalBool(object, QStringLiteral("hasTOTP")).value_or(false);
    return item;
}

// Built from the id alone, so renaming or regrouping an entry leaves its keyring accounts
// unchanged. The other two accounts add a suffix to this one, so a change here moves all three.
QString VaultItem::secretAccount() const
{
    return QStringLiteral("vault.") + json::uuidString(id);
}

QString VaultItem::totpAccount() const
{
    return secretAccount() + QStringLiteral(".totp");
}

QString VaultItem::historyAccount() const
{
    return secretAccount() + QStringLiteral(".history");
}

QString VaultItem::subtitle() const
{
    switch (kind) {
    case VaultKind::password:
        return username.isEmpty() ? QCoreApplication::translate("VaultKind", "Password") : username;
    case VaultKind::sshKey: return QCoreApplication::translate("VaultKind", "SSH key");
    case VaultKind::apiKey: return url.isEmpty() ? QCoreApplication::translate("VaultKind", "API key") : url;
    case VaultKind::note: return QCoreApplication::translate("VaultKind", "Secure note");
    }
    return {};
}

QString VaultItem::loginIdentity() const
{
    if (!username.isEmpty()) return username;
    const QString trimmed = trimmedSpacesAndTabs(name);
    const QStringList pieces = trimmed.split(u'@', Qt::SkipEmptyParts);
    if (pieces.size() == 2 && pieces.at(1).contains(u'.') && !trimmed.contains(u' ')) return trimmed;
    return {};
}

std::optional<qint64> VaultItem::daysSinceUpdate(const QDateTime& now) const
{
    if (!updatedAt) return std::nullopt;
    // The day component of the calendar difference in local time: a full day
    // has passed once the same clock time is reached again.
    const QDateTime from = updatedAt->toLocalTime();
    // Both instants are brought to local time before dates are compared, as one instant can fall
    // on different dates in UTC and locally.
    const QDateTime to = now.toLocalTime();
    qint64 days = from.date().daysTo(to.date());
    // From Monday 18:00 to Wednesday 09:00 the dates differ by 2, but the second day isn't full
    // yet, so the result is 1. The branch below mirrors this for a time before the update, turning
    // -2 into -1.
    if (days > 0 && to.time() < from.time()) --days;
    else if (days < 0 && to.time() > from.time()) ++days;
    return days;
}

// Covers the same fields as the defaulted equality, so equal items hash alike. The order of the
// steps is part of the result.
size_t qHash(const VaultItem& item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.id);
    seed = combine(seed, item.name);
    seed = combine(seed, item.username);
    seed = combine(seed, item.url);
    seed = combine(seed, static_cast<int>(item.kind));
    seed = combine(seed, item.group);
    seed = combine(seed, item.updatedAt.value_or(QDateTime()));
    seed = combine(seed, item.lastUsedAt.value_or(QDateTime()));
    seed = combine(seed, item.publicKey);
    // A missing value hashes like -1, and a missing date like an invalid one; such items may share
    // a hash, yet equality still tells them apart.
    seed = combine(seed, item.rotationDays.value_or(-1));
    seed = combine(seed, item.hasTOTP);
    return seed;
}

} // namespace vorel

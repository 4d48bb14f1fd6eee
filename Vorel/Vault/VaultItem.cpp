#include "Vault/VaultItem.h"

namespace vorel {

QJsonObject VaultItem::toJson(DateForm dates) const
{
    QJsonObject object{
        {QStringLiteral("id"), json::uuidString(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("kind"), vaultKindValues.rawValue(kind)},
        {QStringLiteral("group"), group},
        {QStringLiteral("hasTOTP"), hasTOTP},
    };
    if (updatedAt) object.insert(QStringLiteral("updatedAt"), json::encodeDate(*updatedAt, dates));
    if (lastUsedAt) object.insert(QStringLiteral("lastUsedAt"), json::encodeDate(*lastUsedAt, dates));
    return object;
}

VaultItem VaultItem::fromJson(const QJsonObject& object, DateForm dates)
{
    VaultItem item;
    item.id = json::requiredUuid(object, QStringLiteral("id"));
    item.name = json::requiredString(object, QStringLiteral("name"));
    item.kind = vaultKindValues.read(object, QStringLiteral("kind")).value_or(VaultKind::password);
    item.group = json::optionalString(object, QStringLiteral("group")).value_or(QString());
    item.hasTOTP = json::optionalBool(object, QStringLiteral("hasTOTP")).value_or(false);
    item.updatedAt = json::optionalDate(object, QStringLiteral("updatedAt"), dates);
    item.lastUsedAt = json::optionalDate(object, QStringLiteral("lastUsedAt"), dates);
    return item;
}

QString VaultItem::secretAccount() const
{
    return QStringLiteral("vault.") + json::uuidString(id);
}

QString VaultItem::totpAccount() const
{
    return secretAccount() + QStringLiteral(".totp");
}

} // namespace vorel

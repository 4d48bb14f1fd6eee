/*
 * Converts a payload between its in-memory form and the JSON bytes that get sealed. Encoding and
 * decoding mirror each other key by key, and both use DateForm::referenceSeconds for connections
 * and vault entries, so a change to a key or date form on one side needs the same change on the
 * other. Decoding is all or nothing: a missing required field or a wrong type throws, and no
 * partial payload comes back. Map keys stay as the file spells them until BackupRestore::accept
 * makes them canonical.
 */
#include "Backup/BackupPayload.h"

#include <QJsonArray>

namespace vorel {

namespace {

QJsonObject textMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(it.key(), it.value());
    return object;
}

QMap<QString, QString> decodeTextMap(const QJsonObject& object, const QString& what)
{
    QMap<QString, QString> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Checked first because toString() gives a null string for a number or null, which would
        // then pass for an empty secret.
        if (!it.value().isString()) throw JsonDecodeError(what + QStringLiteral(".") + it.key() + QStringLiteral(" is not text"));
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

} // namespace

QJsonObject BackupSecrets::toJson() const
{
    // Empty secrets are written too, since fromJson refuses an object that lacks one of these
    // keys.
    return QJsonObject{{QStringLiteral("password"), password},
                       {QStringLiteral("passphrase"), passphrase},
                       {QStringLiteral("privateKey"), privateKey}};
}

BackupSecrets BackupSecrets::fromJson(const QJsonObject& object)
{
    BackupSecrets secrets;
    secrets.password = json::requiredString(object, QStringLiteral("password"));
    secrets.passphrase = json::requiredString(object, QStringLiteral("passphrase"));
    secrets.privateKey = json::requiredString(object, QStringLiteral("privateKey"));
    return secrets;
}

QByteArray BackupPayload::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), version);
    object.insert(QStringLiteral("connections"), encodeConnections(connections, DateForm::referenceSeconds));
    QJsonObject secretsObject;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) secretsObject.insert(it.key(), it.value().toJson());
    object.insert(QStringLiteral("secrets"), secretsObject);
    // Tests presence, not size: a vault part without entries is written as [], which keeps it
    // distinct from no vault part at all.
    if (vaultItems) {
        QJsonArray items;
        for (const VaultItem& item : *vaultItems) items.append(item.toJson(DateForm::referenceSeconds));
        object.insert(QStringLiteral("vaultItems"), items);
    }
    if (vaultSecrets) object.insert(QStringLiteral("vaultSecrets"), textMap(*vaultSecrets));
    if (vaultTOTPSecrets) object.insert(QStringLiteral("vaultTOTPSecrets"), textMap(*vaultTOTPSecrets));
    return json::encodeCompact(object);
}

BackupPayload BackupPayload::decode(const QByteArray& bytes)
{
    const QJsonDocument document = json::parse(bytes);
    if (!document.isObject()) throw JsonDecodeError(QStringLiteral("the payload is not an object"));
    const QJsonObject object = document.object();
    BackupPayload payload;
    // Carried along so that encoding again writes the same number; the decoding below does not
    // branch on it.
    payload.version = json::requiredInteger(object, QStringLiteral("version"));
    payload.connections = decodeConnections(json::requiredArray(object, QStringLiteral("connections")),
                                            DateForm::referenceSeconds);
    // Required even when there are no secrets, in which case encode writes {}. Its keys are not
    // matched against the connections here.
    const QJsonObject secretsObject = json::requiredObject(object, QStringLiteral("secrets"));
    for (auto it = secretsObject.constBegin(); it != secretsObject.constEnd(); ++it)
        payload.secrets.insert(it.key(), BackupSecrets::fromJson(json::asObject(it.value(), it.key())));
    // The three vault parts are decoded independently, so one may be present without the others.
    if (const auto items = json::optionalArray(object, QStringLiteral("vaultItems"))) {
        QList<VaultItem> decoded;
        for (const QJsonValue& value : *items)
            decoded.append(VaultItem::fromJson(json::asObject(value, QStringLiteral("vaultItems")), DateForm::referenceSeconds));
        payload.vaultItems = decoded;
    }
    if (const auto map = json::optionalObject(object, QStringLiteral("vaultSecrets")))
        payload.vaultSecrets = decodeTextMap(*map, QStringLiteral("vaultSecrets"));
    if (const auto map = json::optionalObject(object, QStringLiteral("vaultTOTPSecrets")))
        payload.vaultTOTPSecrets = decodeTextMap(*map, QStringLiteral("vaultTOTPSecrets"));
    return payload;
}

} // namespace vorel

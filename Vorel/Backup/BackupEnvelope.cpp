/*
 * Maps the outer JSON object of a backup to an envelope and back, with no key involved in either
 * direction. Reading fetches each field by name and type, decodes the two Base64 ones, and turns a
 * JsonDecodeError from any of these steps into invalidFile, so the caller sees one kind of
 * refusal.
 */
#include "Backup/BackupEnvelope.h"

#include "Backup/BackupError.h"
#include "Backup/BackupKey.h"
#include "Core/JsonCoders.h"
#include "WireSSH/Wire/Base64.h"

#include <QJsonObject>

namespace vorel {

namespace {

const QString formatName = QStringLiteral("vorel-backup");

std::vector<std::uint8_t> strictBase64(const QJsonObject& object, const QString& key)
{
    const QString text = json::requiredString(object, key);
    auto bytes = wiressh::base64Decode(text.toStdString());
    if (!bytes) throw JsonDecodeError(key + QStringLiteral(" is not base64"));
    // Moved out explicitly, since returning *bytes would copy the vector.
    return std::move(*bytes);
}

QString base64Text(const std::vector<std::uint8_t>& bytes)
{
    return QString::fromStdString(wiressh::base64Encode(bytes));
}

} // namespace

BackupEnvelope BackupEnvelope::read(const QByteArray& file)
{
    try {
        const QJsonDocument document = json::parse(file);
        if (!document.isObject()) throw BackupError(BackupError::Case::invalidFile);
        const QJsonObject object = document.object();
        const QString format = json::requiredString(object, QStringLiteral("format"));
        json::requiredInteger(object, QStringLiteral("version")); // must be there; its value is not examined
        BackupEnvelope envelope;
        envelope.salt = strictBase64(object, QStringLiteral("salt"));
        envelope.rounds = json::requiredInteger(object, QStringLiteral("rounds"));
        envelope.sealed = strictBase64(object, QStringLiteral("sealed"));
        // The limit itself passes: 10,000,000 rounds are accepted, 10,000,001 are refused.
        if (format != formatName || envelope.rounds > maximumBackupRounds) throw BackupError(BackupError::Case::invalidFile);
        return envelope;
    } catch (const JsonDecodeError&) {
        // The BackupErrors thrown above are no JsonDecodeErrors and pass this handler by; the
        // field name in the decode error is dropped here.
        throw BackupError(BackupError::Case::invalidFile);
    }
}

QByteArray BackupEnvelope::write() const
{
    QJsonObject file;
    file.insert(QStringLiteral("format"), formatName);
    file.insert(QStringLiteral("version"), 1);
    file.insert(QStringLiteral("salt"), base64Text(salt));
    // std::int64_t can be long, which is ambiguous among QJsonValue's constructors; the cast
    // selects the 64-bit integer one.
    file.insert(QStringLiteral("rounds"), qint64(rounds));
    file.insert(QStringLiteral("sealed"), base64Text(sealed));
    return json::encodeCompact(file);
}

} // namespace vorel

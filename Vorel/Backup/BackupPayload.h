#pragma once

#include "Core/SSHConnection.h"
#include "Vault/VaultItem.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vorel {

// The secrets of one connection as a backup carries them; the empty text
// where there is none. Never the gateway password.
struct BackupSecrets {
    QString password;
    QString passphrase;
    QString privateKey;

    bool operator==(const BackupSecrets&) const = default;
    QJsonObject toJson() const;
    // All three keys are required.
    static BackupSecrets fromJson(const QJsonObject& object);
};

// What a backup seals: connections with their secrets and, optionally,
// vault entries with their secrets and one-time-code seeds. Map keys are
// upper-case UUID strings. Dates are written as seconds since 2001-01-01.
struct BackupPayload {
    qint64 version = 1;
    QList<SSHConnection> connections;
    QMap<QString, BackupSecrets> secrets;
    std::optional<QList<VaultItem>> vaultItems;
    std::optional<QMap<QString, QString>> vaultSecrets;
    std::optional<QMap<QString, QString>> vaultTOTPSecrets;

    bool operator==(const BackupPayload&) const = default;

    // Compact JSON, keys sorted; absent optional parts are left out.
    QByteArray encode() const;
    // Throws JsonDecodeError when the bytes are not such a payload.
    static BackupPayload decode(const QByteArray& bytes);
};

} // namespace vorel

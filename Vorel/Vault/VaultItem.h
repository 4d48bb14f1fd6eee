#pragma once

#include "Core/JsonCoders.h"
#include "Core/RawValueEnum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorel {

enum class VaultKind { password, sshKey, apiKey, note };

inline constexpr RawValueTable<VaultKind, 4> vaultKindValues{{{
    {VaultKind::password, "password"}, {VaultKind::sshKey, "sshKey"}, {VaultKind::apiKey, "apiKey"},
    {VaultKind::note, "note"}}}};

// "Password", "SSH Key", "API Key / Token", "Secure Note", localized.
QString title(VaultKind kind);

// The metadata of one vault entry. Its secret is never part of it: it lives
// in the keyring under "vault." plus the entry's upper-case UUID string.
// Every field is read from and written back to vault.json, so a program that
// knows only some of them never loses the others.
struct VaultItem {
    QUuid id;
    QString name;
    QString username;
    QString url;                        // the site, or the service of an API key
    VaultKind kind = VaultKind::password;
    QString group = QStringLiteral("General");
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> lastUsedAt;
    QString publicKey;                  // OpenSSH public-key line of an SSH key entry
    std::optional<qint64> rotationDays;
    bool hasTOTP = false;

    bool operator==(const VaultItem&) const = default;

    // id, name, username, url, kind, group, publicKey and hasTOTP are always
    // written; the dates and rotationDays only when present, never as null.
    QJsonObject toJson(DateForm dates = DateForm::iso8601) const;
    // "id" and "name" are required; every other key falls back when missing.
    // A present key of the wrong type, or an unknown kind, fails the record.
    // A present group is kept as it is, also when empty.
    static VaultItem fromJson(const QJsonObject& object, DateForm dates = DateForm::iso8601);

    // The keyring accounts of the entry's secret, one-time-code seed and
    // secret history.
    QString secretAccount() const;
    QString totpAccount() const;
    QString historyAccount() const;

    // The second line of the entry in lists.
    QString subtitle() const;
    // The login to offer when the entry signs in somewhere: the user name, else
    // a name that reads as an e-mail address, else the empty text.
    QString loginIdentity() const;
    // Whole days since the secret last changed, by the calendar; nothing when unknown.
    std::optional<qint64> daysSinceUpdate(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

size_t qHash(const VaultItem& item, size_t seed = 0) noexcept;

} // namespace vorel

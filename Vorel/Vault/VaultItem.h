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

// The metadata of one vault entry. Its secret is never part of it: it lives
// in the keyring under "vault." plus the entry's upper-case UUID string.
struct VaultItem {
    QUuid id;
    QString name;
    VaultKind kind = VaultKind::password;
    QString group;
    bool hasTOTP = false;
    std::optional<QDateTime> updatedAt;
    std::optional<QDateTime> lastUsedAt;

    bool operator==(const VaultItem&) const = default;

    QJsonObject toJson(DateForm dates = DateForm::iso8601) const;
    // "id" and "name" are required; everything else falls back.
    static VaultItem fromJson(const QJsonObject& object, DateForm dates = DateForm::iso8601);

    // The keyring accounts of the entry's secret and one-time-code seed.
    QString secretAccount() const;
    QString totpAccount() const;
};

} // namespace vorel

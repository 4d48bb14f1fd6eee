#pragma once

#include "Vault/VaultItem.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorel {

// The read-only answers a browser gets from the vault's entry list.
class VaultQueries {
public:
    VaultQueries() = delete;

    // The host of an address or domain, or nothing.
    static std::optional<QString> host(const QString& address);
    // The request's host is the entry's host or a subdomain of it.
    static bool matches(const std::optional<QString>& requestHost, const QString& entryUrl);

    static QJsonObject summary(const VaultItem& item);
    // Password and API-key entries whose address matches, in vault order.
    static QJsonArray lookup(const QList<VaultItem>& items, const QString& domain);
    // Password and API-key entries whose name, user name or address contains
    // q (spaces and tabs trimmed; empty matches all), most recently used
    // first, then never-used ones by name.
    static QJsonArray search(const QList<VaultItem>& items, const QString& q);
    // The first entry with the id, or nothing.
    static std::optional<VaultItem> find(const QList<VaultItem>& items, const QUuid& id);
};

} // namespace vorel

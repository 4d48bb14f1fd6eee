#pragma once

#include "Core/SSHConnection.h"
#include "State/AppState.h"
#include "Vault/VaultItem.h"

#include <QList>
#include <QString>

namespace vorel::VaultBrowserFilter {

// The entries of the scope, in the order the store keeps them ("recent":
// latest use first), narrowed by the search: the query, trimmed of spaces
// and tabs, found case-insensitively in the name, the user name or the
// address. A blank query narrows nothing.
QList<VaultItem> filteredItems(const QList<VaultItem>& items, const AppState::VaultScope& scope,
                               const QString& search, const QList<SSHConnection>& connections);

// True when the entry's group is the path or lies below it, level by level
// (an entry without a group belongs to "General").
bool groupContains(const QString& path, const QString& entryGroup);

// "All Items" and the other fixed titles, or a group's last level as stored.
QString scopeTitle(const AppState::VaultScope& scope);

// Where new entries go: the group of a group scope, unchanged; else "General".
QString targetGroup(const AppState::VaultScope& scope);

} // namespace vorel::VaultBrowserFilter

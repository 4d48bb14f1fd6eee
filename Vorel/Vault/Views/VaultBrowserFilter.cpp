/*
 * Decides which vault entries a browser shows and what its scope is called, from values passed in
 * and without keeping state. The scope picks the entries first, then the search narrows them, so a
 * search never finds anything outside the scope. Group scopes compare paths level by level through
 * the same splitting that the title uses.
 */
#include "Vault/Views/VaultBrowserFilter.h"

#include "Core/GroupPath.h"
#include "Vault/VaultUsage.h"

#include <QCoreApplication>

namespace vorel::VaultBrowserFilter {

namespace {

QList<VaultItem> scoped(const QList<VaultItem>& items, const AppState::VaultScope& scope,
                        const QList<SSHConnection>& connections)
{
    using Case = AppState::VaultScope::Case;
    switch (scope.value) {
    case Case::all: return items;
    case Case::needsRotation: return vaultItemsNeedingRotation(items);
    case Case::unused: return vaultItemsNotUsedAnywhere(items, connections);
    case Case::recent: return vaultItemsRecentlyUsed(items, 30);
    case Case::group: {
        QList<VaultItem> inGroup;
        for (const VaultItem& item : items)
            if (groupContains(scope.groupPath, item.group)) inGroup.append(item);
        return inGroup;
    }
    }
    // Reached just for a value outside the enumerators, which gives an empty list rather than all
    // entries.
    return {};
}

bool matches(const VaultItem& item, const QString& query)
{
    return item.name.contains(query, Qt::CaseInsensitive) || item.username.contains(query, Qt::CaseInsensitive)
           || item.url.contains(query, Qt::CaseInsensitive);
}

} // namespace

// Compares whole levels, not characters: a path with levels A, B contains an entry at A, B, C but
// not one at A, BC. A path that splits into no levels contains every entry.
bool groupContains(const QString& path, const QString& entryGroup)
{
    const QStringList levels = splitGroupPath(path);
    const QStringList entryLevels = splitGroupPath(entryGroup);
    if (entryLevels.size() < levels.size()) return false;
    for (qsizetype i = 0; i < levels.size(); ++i)
        if (entryLevels[i] != levels[i]) return false;
    return true;
}

QList<VaultItem> filteredItems(const QList<VaultItem>& items, const AppState::VaultScope& scope,
                               const QString& search, const QList<SSHConnection>& connections)
{
    QList<VaultItem> list = scoped(items, scope, connections);
    const QString query = trimGroupText(search);
    // Spaces around a query don't count, and a blank one returns before the removal pass.
    if (query.isEmpty()) return list;
    list.removeIf([&](const VaultItem& item) { return !matches(item, query); });
    return list;
}

QString scopeTitle(const AppState::VaultScope& scope)
{
    using Case = AppState::VaultScope::Case;
    switch (scope.value) {
    // Free functions have no tr(), so the translation context is named by hand.
    case Case::all: return QCoreApplication::translate("VaultBrowserView", "All Items");
    case Case::needsRotation: return QCoreApplication::translate("VaultBrowserView", "Needs Rotation");
    case Case::unused: return QCoreApplication::translate("VaultBrowserView", "Not Used Anywhere");
    case Case::recent: return QCoreApplication::translate("VaultBrowserView", "Recently Used");
    case Case::group: {
        const QStringList levels = splitGroupPath(scope.groupPath);
        // A path without levels has no last one to take, so it is shown as it is stored.
        return levels.isEmpty() ? scope.groupPath : levels.last();
    }
    }
    return {};
}

QString targetGroup(const AppState::VaultScope& scope)
{
    return scope.value == AppState::VaultScope::Case::group ? scope.groupPath : QStringLiteral("General");
}

} // namespace vorel::VaultBrowserFilter

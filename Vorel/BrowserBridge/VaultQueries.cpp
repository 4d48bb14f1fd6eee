/*
 * Filters, orders and converts a list of vault entries into the JSON that a browser receives,
 * without changing the list. Addresses are reduced to hosts before they are compared, and an
 * address that yields no host matches nothing. Lookup and search leave out entries that are
 * neither passwords nor API keys, whereas finding by id and matching hosts apply no such filter,
 * so their callers get entries of other kinds too.
 */
#include "BrowserBridge/VaultQueries.h"

#include "Core/TrimmedSpacesAndTabs.h"
#include "Vault/NormalizedHost.h"

#include <algorithm>

namespace vorel {

namespace {

bool browserVisible(const VaultItem& item)
{
    return item.kind == VaultKind::password || item.kind == VaultKind::apiKey;
}

bool before(const VaultItem& a, const VaultItem& b)
{
    if (a.lastUsedAt && b.lastUsedAt) return *a.lastUsedAt > *b.lastUsedAt;
    // Exactly one entry has been used here, and it goes first. A used "Zoo" therefore precedes an
    // unused "Apple".
    if (a.lastUsedAt || b.lastUsedAt) return a.lastUsedAt.has_value();
    return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
}

} // namespace

std::optional<QString> VaultQueries::host(const QString& address)
{
    return normalizedHost(address);
}

bool VaultQueries::matches(const std::optional<QString>& requestHost, const QString& entryUrl)
{
    const std::optional<QString> entryHost = host(entryUrl);
    if (!requestHost || !entryHost) return false;
    // The dot keeps the match on a label boundary: "mail.example.com" matches an entry for
    // "example.com", but "notexample.com" does not. It works one way only, so a request for
    // "example.com" does not match an entry for "mail.example.com".
    return *requestHost == *entryHost || requestHost->endsWith(QLatin1Char('.') + *entryHost);
}

QJsonObject VaultQueries::summary(const VaultItem& item)
{
    return {{QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("username"), item.username},
            {QStringLiteral("hasTOTP"), item.hasTOTP},
            {QStringLiteral("kind"), vaultKindValues.rawValue(item.kind)},
            {QStringLiteral("group"), item.group},
            {QStringLiteral("url"), item.url}};
}

QJsonArray VaultQueries::lookup(const QList<VaultItem>& items, const QString& domain)
{
    QJsonArray found;
    const std::optional<QString> requestHost = host(domain);
    if (!requestHost) return found;
    for (const VaultItem& item : items)
        if (browserVisible(item) && matches(requestHost, item.url)) found.append(summary(item));
    return found;
}

QJsonArray VaultQueries::search(const QList<VaultItem>& items, const QString& q)
{
    const QString query = trimmedSpacesAndTabs(q);
    QList<VaultItem> kept;
    for (const VaultItem& item : items) {
        if (!browserVisible(item)) continue;
        if (query.isEmpty() || item.name.contains(query, Qt::CaseInsensitive)
            || item.username.contains(query, Qt::CaseInsensitive) || item.url.contains(query, Qt::CaseInsensitive))
            kept.append(item);
    }
    // Stable, so entries that compare equal, such as two used at the same moment, stay in vault
    // order.
    std::stable_sort(kept.begin(), kept.end(), before);
    QJsonArray found;
    for (const VaultItem& item : kept) found.append(summary(item));
    return found;
}

std::optional<VaultItem> VaultQueries::find(const QList<VaultItem>& items, const QUuid& id)
{
    for (const VaultItem& item : items)
        if (item.id == id) return item;
    return std::nullopt;
}

} // namespace vorel

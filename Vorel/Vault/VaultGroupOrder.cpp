/*
 * Walks both paths from the top level down and lets the first level at which they differ decide,
 * by custom position where one is known and by localized name otherwise.
 */
#include "Vault/VaultGroupOrder.h"

#include "Core/GroupPath.h"

#include <limits>

namespace vorel {

bool vaultGroupPrecedes(const QString& a, const QString& b, const QHash<QString, qsizetype>& positions)
{
    const QStringList levelsA = splitGroupPath(a);
    const QStringList levelsB = splitGroupPath(b);
    const qsizetype n = std::min(levelsA.size(), levelsB.size());
    // Sorts a path without a position after its placed siblings; two such paths tie here and go on
    // to the name comparison.
    constexpr qsizetype missing = std::numeric_limits<qsizetype>::max();
    for (qsizetype k = 1; k <= n; ++k) {
        const QString pa = joinGroupPath(levelsA.mid(0, k));
        const QString pb = joinGroupPath(levelsB.mid(0, k));
        if (pa == pb) continue;
        if (!positions.isEmpty()) {
            const qsizetype qa = positions.value(pa, missing);
            const qsizetype qb = positions.value(pb, missing);
            if (qa != qb) return qa < qb;
        }
        return compareLocalizedCaseInsensitive(pa, pb) < 0;
    }
    // One path begins with the other, or both are equal; equal paths give false, as a strict sort
    // order needs.
    return levelsA.size() < levelsB.size();
}

} // namespace vorel

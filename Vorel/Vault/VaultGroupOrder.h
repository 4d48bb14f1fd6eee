#pragma once

#include <QHash>
#include <QString>

namespace vorel {

// The tree order of vault groups: level by level, siblings by their position
// in the custom groups (`positions`; paths without one after those with one,
// by name), and each group right before its subgroups.
bool vaultGroupPrecedes(const QString& a, const QString& b, const QHash<QString, qsizetype>& positions);

} // namespace vorel

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorel {

// Group paths name a group and its ancestors: levels separated by "/", a "/"
// inside a level written "//", levels trimmed of spaces and tabs, empty
// levels ignored, and the empty path standing for "General". Shared by the
// connection store and the vault.

// The string trimmed of spaces and tabs (not line breaks), or "General".
QString normalizedGroupName(const QString& name);
QStringList splitGroupPath(const QString& path);
QString joinGroupPath(const QStringList& levels);
// True when the path is the ancestor or lies below it, level by level.
bool groupPathIsWithin(const QString& path, const QString& ancestor);
// The path moved from the old base to the new one, or nothing when it lies outside.
std::optional<QString> rebaseGroupPath(const QString& path, const QString& oldBase, const QString& newBase);
QStringList rebaseGroupPaths(const QStringList& paths, const QString& oldBase, const QString& newBase);
// Stable, ascending, localized and case-insensitive.
void sortGroupNames(QStringList& names);

// The text without the spaces and tabs around it (line breaks stay).
QString trimGroupText(const QString& text);

// Localized case-insensitive three-way comparison used for every name order.
int compareLocalizedCaseInsensitive(const QString& a, const QString& b);

// The canonical form: split, then joined again.
QString canonicalGroupPath(const QString& path);
// The canonical parent, or nothing for a one-level path.
std::optional<QString> parentGroupPath(const QString& path);

} // namespace vorel

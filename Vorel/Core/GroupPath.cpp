/*
 * Converts between group path text and a list of levels, and does every comparison, move and
 * parent lookup on those levels rather than on the raw text. Because each path is split first, two
 * spellings that differ only in spacing or empty levels are treated as one group. Level matching
 * is exact and case-sensitive, while the collator serves only for ordering names. Results built by
 * joining come back in canonical form.
 */
#include "Core/GroupPath.h"

#include <QCollator>

#include <algorithm>

namespace vorel {

namespace {

const QString pathGeneralGroup = QStringLiteral("General");

// The Unicode space separators and the tab; line breaks are not trimmed.
bool isTrimmedSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimGroupText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin))) ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

namespace {

const QCollator& localizedCollator()
{
    // One collator is kept per thread, since a QCollator must not be used from several threads at
    // once and building one for each comparison would slow sorting.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

} // namespace

int compareLocalizedCaseInsensitive(const QString& a, const QString& b)
{
    return localizedCollator().compare(a, b);
}

QString normalizedGroupName(const QString& name)
{
    const QString trimmed = trimGroupText(name);
    return trimmed.isEmpty() ? pathGeneralGroup : trimmed;
}

// Slashes are paired from the left, so "a//b/c" gives "a/b" and "c", and "a///b" gives "a/" and
// "b".
QStringList splitGroupPath(const QString& path)
{
    const QString text = normalizedGroupName(path);
    QStringList raw;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('/')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('/')) {
                current += QLatin1Char('/');
                ++i;
            } else {
                raw.append(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    raw.append(current);

    QStringList levels;
    for (const QString& level : raw) {
        const QString trimmed = trimGroupText(level);
        if (!trimmed.isEmpty()) levels.append(trimmed);
    }
    return levels;
}

QString joinGroupPath(const QStringList& levels)
{
    QStringList escaped;
    escaped.reserve(levels.size());
    for (QString level : levels) escaped.append(level.replace(QLatin1Char('/'), QStringLiteral("//")));
    return escaped.join(QLatin1Char('/'));
}

bool groupPathIsWithin(const QString& path, const QString& ancestor)
{
    const QStringList levels = splitGroupPath(path);
    const QStringList base = splitGroupPath(ancestor);
    // This check must come first, because std::equal reads as many levels from the path as the
    // base has.
    if (levels.size() < base.size()) return false;
    return std::equal(base.begin(), base.end(), levels.begin());
}

std::optional<QString> rebaseGroupPath(const QString& path, const QString& oldBase, const QString& newBase)
{
    if (!groupPathIsWithin(path, oldBase)) return std::nullopt;
    const QStringList levels = splitGroupPath(path);
    QStringList result = splitGroupPath(newBase);
    // Moving "a/b/c" from "a/b" to "x" keeps "c" and gives "x/c"; the old base itself becomes the
    // new base.
    result.append(levels.mid(splitGroupPath(oldBase).size()));
    return joinGroupPath(result);
}

QStringList rebaseGroupPaths(const QStringList& paths, const QString& oldBase, const QString& newBase)
{
    QStringList result;
    result.reserve(paths.size());
    // Paths outside the old base keep their original spelling, and order and count stay the same.
    for (const QString& path : paths) result.append(rebaseGroupPath(path, oldBase, newBase).value_or(path));
    return result;
}

void sortGroupNames(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return compareLocalizedCaseInsensitive(a, b) < 0; });
}

QString canonicalGroupPath(const QString& path)
{
    return joinGroupPath(splitGroupPath(path));
}

std::optional<QString> parentGroupPath(const QString& path)
{
    const QStringList levels = splitGroupPath(path);
    if (levels.size() < 2) return std::nullopt;
    return joinGroupPath(levels.mid(0, levels.size() - 1));
}

} // namespace vorel

/*
 * Reads a local folder into rows for display, sorts them and formats their times. readFolder fills
 * each row from the file system and passes the list through sortForListing before returning it.
 */
#include "FileManager/LocalItem.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHashFunctions>
#include <QLocale>

#include <algorithm>

namespace vorel {

QString LocalItem::modifiedText() const
{
    if (!modified) return {};
    const QLocale locale;
    return locale.toString(modified->date(), QLocale::ShortFormat) + u' ' +
           locale.toString(modified->time(), QLocale::ShortFormat);
}

QList<LocalItem> LocalItem::readFolder(const QString& folder, bool showHidden)
{
    // System is included because Qt lists broken links only with it.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (showHidden) filters |= QDir::Hidden;
    QList<LocalItem> items;
    for (const QFileInfo& info : QDir(folder).entryInfoList(filters, QDir::Unsorted)) {
        if (!showHidden && info.fileName().startsWith(u'.')) continue;
        LocalItem item;
        item.path = info.absoluteFilePath();
        item.name = info.fileName();
        // False for a link whose target is missing: the row stays, as a non-folder of size 0
        // without a time.
        if (info.exists()) {
            item.isDirectory = info.isDir();
            item.size = item.isDirectory ? 0 : info.size();
            item.modified = info.lastModified();
        }
        items.push_back(std::move(item));
    }
    sortForListing(items);
    return items;
}

void LocalItem::sortForListing(QList<LocalItem>& items)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&](const LocalItem& a, const LocalItem& b) {
        // When the kinds differ, a comes first exactly when it is the folder.
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        return collator.compare(a.name, b.name) < 0;
    });
}

// Covers the same fields as operator==, so equal items hash alike; -1 stands in for a missing
// time.
size_t qHash(const LocalItem& item, size_t seed)
{
    return qHashMulti(seed, item.path, item.name, item.isDirectory, item.size,
                      item.modified ? item.modified->toMSecsSinceEpoch() : -1);
}

} // namespace vorel

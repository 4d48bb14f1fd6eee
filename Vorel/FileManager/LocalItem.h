#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vorel {

// One row of the local pane. Its identifier is its file-system path.
struct LocalItem {
    QString path;
    QString name;
    bool isDirectory = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;

    QUrl url() const { return QUrl::fromLocalFile(path); }
    const QString& id() const { return path; }
    // The modification time in the locale's short date and time, or "".
    QString modifiedText() const;

    // The entries of one folder (not recursive), folders first, then by name
    // ignoring case under the user's locale; equal names keep the folder's
    // order. Names beginning with "." only when `showHidden`. A folder that
    // cannot be read gives no rows.
    static QList<LocalItem> readFolder(const QString& folder, bool showHidden);
    static void sortForListing(QList<LocalItem>& items);

    friend bool operator==(const LocalItem&, const LocalItem&) = default;
};

size_t qHash(const LocalItem& item, size_t seed = 0);

} // namespace vorel

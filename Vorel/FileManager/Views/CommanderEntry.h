#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace vorel {

// One row of a file table. Ids are "L:" + the absolute local path for this
// computer's rows and "R:" + the full remote path for the server's rows.
struct CommanderEntry {
    QString id;
    QString name;
    bool isDir = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
    QString kind;
    std::optional<QString> perms;
    // "folder.fill", "doc" or "arrow.up.forward.square".
    QString iconSystemName;

    friend bool operator==(const CommanderEntry&, const CommanderEntry&) = default;
};

// What a file table reports; the pane that owns the table fills it in.
struct CommanderTableActions {
    std::function<void(const CommanderEntry&)> onOpen;
    // The ids of the selected rows, top to bottom; only for changes the user made.
    std::function<void(const QStringList&)> onSelectionChanged;
    std::function<void()> onGoUp;
    std::function<void()> onRefresh;
    std::function<void(const QStringList&)> onDelete;
    std::function<void(const QList<QUrl>&)> onDropURLs;
    std::function<void(const QStringList&)> onDropIDs;
    std::function<std::unique_ptr<QMenu>(const QString&)> menuForEntry;
    std::function<void(const QString&)> onPreview;
    std::function<void()> onGoTo;
};

} // namespace vorel

#pragma once

#include "FileManager/LocalItem.h"
#include "FileManager/Views/CommanderEntry.h"
#include "SFTP/SFTPItem.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorel {

// How the file manager turns listings into table rows and texts.
namespace CommanderRows {

CommanderEntry localEntry(const LocalItem& item);
CommanderEntry remoteEntry(const SFTPItem& item);

// The id of a server row: "R:" + the full path when its bytes are UTF-8
// without NUL, as nearly every path is; otherwise "R:", NUL and the bytes in
// hex. Each path has its own id (two names that only look alike never share
// one), and the id survives a drag's JSON.
QString remoteRowID(const std::string& remotePath);
// The path's bytes back from a server row's id; nothing for any other id.
std::optional<std::string> remotePathOfRowID(const QString& id);

// A name from a server as one line of plain text: control characters
// (line breaks included) show as their visible pictures.
QString oneLine(const QString& text);

// A server may send sizes beyond what a signed 64-bit count holds: shown as the largest one.
qint64 clampedSize(std::uint64_t size);

// The search rule of a pane: the text without its spaces and tabs at both
// ends; empty keeps everything, otherwise names containing it, ignoring case.
bool matchesSearch(const QString& name, const QString& search);
QList<LocalItem> filtered(const QList<LocalItem>& items, const QString& search);
std::vector<SFTPItem> filtered(const std::vector<SFTPItem>& items, const QString& search);

// The extension as shown in the Kind column: upper case, "" when the name has none.
QString extensionOf(const QString& name);

struct PathCrumb {
    QString label;
    QString full;
    friend bool operator==(const PathCrumb&, const PathCrumb&) = default;
};
// "/" first, then one crumb per non-empty piece of the path.
QList<PathCrumb> pathCrumbs(const QString& path);
// The folder a crumb of the remote pane leads to, as the server's bytes: the
// crumbs show the path decoded for display, and the crumb's place among them
// picks the same pieces of `remotePath` (a "/" is never part of a replaced
// sequence, so the pieces line up).
std::string remoteCrumbTarget(const std::string& remotePath, const QString& crumbFull);

// "12 local · 3 remote".
QString countsText(qsizetype local, qsizetype remote);
// A byte count as the tables and the information show it.
QString sizeText(qint64 bytes);

// The lines of the information alert.
QString infoText(const LocalItem& item);
QString infoText(const SFTPItem& item);

// Where the permissions sheet starts.
std::uint32_t initialMode(const LocalItem& item);
std::uint32_t initialMode(const SFTPItem& item);

} // namespace CommanderRows
} // namespace vorel

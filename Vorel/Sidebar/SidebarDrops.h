#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace vorel {

class ConnectionStore;

// Where a group dropped on a group header lands: before it (the strip
// above the header) or inside it (the header line).
enum class GroupDropMode { before, into };

// Drags in the sidebar carry plain texts, one per dragged thing: a group as
// "vorel.group:" followed by its path, a connection as its upper-case UUID.
// Drops sort the texts themselves and turn them into store operations.
namespace SidebarDrops {

inline const QString groupPrefix = QStringLiteral("vorel.group:");
// The list of texts travels in this type; plain text carries them one a line
// for other applications.
inline const QString listMimeType = QStringLiteral("application/x-vorel-sidebar-items");

QString groupPayload(const QString& path);
QString connectionPayload(const QUuid& id);
// The UUID of a text in canonical form (36 characters, hyphenated), else null.
QUuid canonicalUuid(const QString& text);

std::unique_ptr<QMimeData> mimeData(const QStringList& texts);
QStringList texts(const QMimeData& data);

// A drop on a group header. True when any text led to a store operation.
bool dropOnGroup(ConnectionStore& store, const QStringList& texts, const QString& target, GroupDropMode mode);
// A drop on a connection row: every dropped connection goes into the row's
// group just before the row. Groups and the row itself are ignored.
bool dropOnRow(ConnectionStore& store, const QStringList& texts, const QUuid& rowId, const QString& rowGroup);

} // namespace SidebarDrops

} // namespace vorel

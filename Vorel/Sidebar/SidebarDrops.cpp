/*
 * Turns dragged sidebar rows into texts and applies dropped texts to the connection store.
 * mimeData packs the texts of a drag and texts unpacks them at the drop; the list then goes to
 * dropOnGroup or dropOnRow. Both go through the list in order and recognise a thing by the form of
 * its text alone. A text they cannot use is skipped and the rest still take effect.
 */
#include "Sidebar/SidebarDrops.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>

namespace vorel::SidebarDrops {

namespace {

// Drops into a group leave it open; its stored state changes only when it was collapsed.
void expand(ConnectionStore& store, const QString& path)
{
    if (!store.collapsedGroups().contains(path)) return;
    store.toggleGroupCollapsed(path);
}

} // namespace

QString groupPayload(const QString& path) { return groupPrefix + path; }

QString connectionPayload(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

QUuid canonicalUuid(const QString& text)
{
    // The anchors demand that the whole text is the UUID. \z also refuses a trailing newline,
    // which $ would let through.
    static const QRegularExpression form(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!form.match(text).hasMatch()) return {};
    return QUuid::fromString(text);
}

std::unique_ptr<QMimeData> mimeData(const QStringList& texts)
{
    auto data = std::make_unique<QMimeData>();
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << texts;
    data->setData(listMimeType, encoded);
    data->setText(texts.join(QLatin1Char('\n')));
    return data;
}

QStringList texts(const QMimeData& data)
{
    if (data.hasFormat(listMimeType)) {
        QByteArray encoded = data.data(listMimeType);
        QDataStream stream(&encoded, QIODevice::ReadOnly);
        QStringList list;
        stream >> list;
        if (stream.status() == QDataStream::Ok) return list;
    }
    // Plain text becomes a single entry and is not split at line breaks, so two UUIDs on two lines
    // are not taken as two connections.
    if (data.hasText()) return {data.text()};
    return {};
}

bool dropOnGroup(ConnectionStore& store, const QStringList& texts, const QString& target, GroupDropMode mode)
{
    bool handled = false;
    for (const QString& text : texts) {
        if (text.startsWith(groupPrefix)) {
            const QString dragged = text.mid(groupPrefix.size());
            // A group dropped on itself is skipped and does not count as handled.
            if (dragged == target) continue;
            if (mode == GroupDropMode::before) {
                store.moveGroup(dragged, target);
            } else {
                store.reparentGroup(dragged, target);
                expand(store, target);
            }
            handled = true;
            continue;
        }
        const QUuid id = canonicalUuid(text);
        if (id.isNull()) continue;
        store.moveConnectionToGroup(id, target);
        expand(store, target);
        handled = true;
    }
    return handled;
}

bool dropOnRow(ConnectionStore& store, const QStringList& texts, const QUuid& rowId, const QString& rowGroup)
{
    bool moved = false;
    for (const QString& text : texts) {
        const QUuid id = canonicalUuid(text);
        if (id.isNull() || id == rowId) continue;
        const SSHConnection* dropped = store.connection(id);
        const QString droppedGroup = dropped ? dropped->group : QString();
        if (normalizedGroupName(droppedGroup) != normalizedGroupName(rowGroup)) store.moveConnectionToGroup(id, rowGroup);
        // Each connection goes directly before the row, which keeps the dragged order: A and then
        // B dropped on R give A, B, R.
        store.moveConnection(id, rowGroup, rowId);
        moved = true;
    }
    return moved;
}

} // namespace vorel::SidebarDrops

/*
 * Keeps the saved connections as one sorted list in memory and writes the whole list to
 * connections.json after a change. Construction loads the file, renumbers repeated ids and sorts.
 * The methods that change records edit the list, sort it again where the order may change, and
 * finish in save(), which first takes in records that another writer added to the file. A keyring
 * failure does not stop a change to a record: the affected fields are returned to the caller
 * instead.
 */
#include "Core/ConnectionStore.h"

#include "Core/DataDirectory.h"
#include "Core/GroupPath.h"
#include "Core/KeyringWorker.h"
#include "Core/Log.h"
#include "Core/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace vorel {

namespace {

QList<SSHConnection> decodeConnectionsFile(const QByteArray& bytes)
{
    const QJsonDocument document = json::parse(bytes);
    if (!document.isArray()) throw JsonDecodeError(QStringLiteral("expected an array of connections"));
    return decodeConnections(document.array(), DateForm::iso8601);
}

// Reads connections.json; nothing (with the reason logged) when it is there
// but cannot be read or decoded.
std::optional<QList<SSHConnection>> readConnectionsFile(const QString& path)
{
    const StoreFile::Contents contents = StoreFile::read(path);
    // A missing file counts as an empty list, so an empty optional means only that a file is there
    // and could not be used. save() relies on that difference.
    if (contents.state == StoreFile::State::missing) return QList<SSHConnection>();
    try {
        if (contents.state == StoreFile::State::unreadable) throw JsonDecodeError(QStringLiteral("the file cannot be read"));
        return decodeConnectionsFile(contents.bytes);
    } catch (const JsonDecodeError& error) {
        log::write(log::Tag::vorel, QStringLiteral("connections.json okunamadı: %1").arg(QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

// Groups are compared in normalized form on both sides, so different spellings of one path count
// as the same group.
QString normalizedGroupOf(const SSHConnection& connection)
{
    return normalizedGroupName(connection.group);
}

} // namespace

ConnectionStore::ConnectionStore(KeyringWorker& keyring, QObject* parent) : ConnectionStore(&keyring, parent) {}

ConnectionStore::ConnectionStore(QObject* parent) : ConnectionStore(nullptr, parent) {}

ConnectionStore::ConnectionStore(KeyringWorker* keyring, QObject* parent)
    : QObject(parent)
    , m_keyring(keyring)
    , m_file(QDir(dataDirectory()).filePath(QStringLiteral("connections.json")))
    , m_groupsFile(QDir(dataDirectory()).filePath(QStringLiteral("groups.json")))
{
    const QList<RenumberedRecord> renumbered = loadConnections();
    loadGroups();
    loadOSHints();
    loadCollapsedGroups();
    loadIcons();
    // Once the icons and hints are known, so the records can take copies.
    if (!renumbered.isEmpty()) separateRenumbered(renumbered);
}

ConnectionStore::~ConnectionStore() = default;

// Creates a worker on the first call when none was passed in. m_ownKeyring owns that one, while
// m_keyring points to whichever is in use.
KeyringWorker& ConnectionStore::keyring()
{
    if (!m_keyring) {
        m_ownKeyring = std::make_unique<KeyringWorker>();
        m_keyring = m_ownKeyring.get();
    }
    return *m_keyring;
}

QList<RenumberedRecord> ConnectionStore::loadConnections()
{
    // An undecodable file is kept beside the fresh one the first save writes;
    // while it cannot be moved, no save writes over it.
    m_file.load([this](const QByteArray& bytes) { m_connections = decodeConnectionsFile(bytes); },
        [](const QString& reason) {
            log::write(log::Tag::vorel, QStringLiteral("connections.json okunamadı: %1").arg(reason));
        });
    m_fileStamp = readFileStamp(m_file.path());
    // In file order, before the sort: the first of them keeps the id.
    const QList<RenumberedRecord> renumbered = renumberRepeatedIds(m_connections);
    sortConnections();
    return renumbered;
}

// Modification time and size together identify a version of the file; the size can still show a
// change when two writes share one time stamp. Nothing is returned for a file that is absent or
// has no valid time.
std::optional<ConnectionStore::FileStamp> ConnectionStore::readFileStamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) return std::nullopt;
    const QDateTime modified = info.lastModified().toUTC();
    if (!modified.isValid()) return std::nullopt;
    return FileStamp{modified, info.size()};
}

void ConnectionStore::save()
{
    // Somebody else wrote the file since this store last read or wrote it
    // (or created it while this store held none): take over their new records.
    const auto current = readFileStamp(m_file.path());
    if (current && current != m_fileStamp) {
        if (const auto disk = readConnectionsFile(m_file.path())) {
            // Passing the deleted ids keeps a record that was removed here, but is still in the
            // other writer's file, from coming back.
            QList<SSHConnection> merged = mergeExternal(m_connections, *disk, m_deletedIDs);
            // The merge only ever appends, so an equal size means that nothing new was found and
            // the order still holds.
            if (merged.size() != m_connections.size()) {
                log::write(log::Tag::vorel, QStringLiteral("connections.json dışarıdan değişti — %1 kayıt korundu")
                                                .arg(merged.size() - m_connections.size()));
                m_connections = std::move(merged);
                sortConnections();
            }
        } else {
            // The file holds something that cannot be decoded, perhaps the only copy of somebody's
            // records. It has to be moved away before the write, or it would be lost.
            if (!m_file.setAside()) {
                log::write(log::Tag::vorel, QStringLiteral("connections.json yazılmadı: okunamayan dosya yerinde duruyor"));
                return;
            }
        }
    }
    m_file.write(json::encode(encodeConnections(m_connections, DateForm::iso8601)));
    // Taken again after the write, so the next save() does not mistake this store's own write for
    // a foreign one.
    m_fileStamp = readFileStamp(m_file.path());
    Q_EMIT connectionsChanged();
}

// Memory wins for an id present on both sides; the disk adds only ids that are neither known nor
// deleted. With a and b in memory, b, c and d on disk and d deleted, the result is a, b, c.
QList<SSHConnection> ConnectionStore::mergeExternal(const QList<SSHConnection>& memory,
                                                    const QList<SSHConnection>& disk, const QSet<QUuid>& deleted)
{
    QSet<QUuid> known;
    known.reserve(memory.size());
    for (const SSHConnection& connection : memory) known.insert(connection.id);
    QList<SSHConnection> merged = memory;
    for (const SSHConnection& connection : disk)
        if (!known.contains(connection.id) && !deleted.contains(connection.id)) merged.append(connection);
    return merged;
}

// Orders by sort index, then by title without regard to case. A record without an index counts as
// the largest value and goes last: indexes 2, none, 0 come out as 0, 2, none. The group plays no
// part, so records of different groups are interleaved in the list.
bool ConnectionStore::precedes(const SSHConnection& a, const SSHConnection& b)
{
    constexpr qint64 last = std::numeric_limits<qint64>::max();
    const qint64 keyA = a.sortIndex.value_or(last);
    const qint64 keyB = b.sortIndex.value_or(last);
    if (keyA != keyB) return keyA < keyB;
    return compareLocalizedCaseInsensitive(a.title(), b.title()) < 0;
}

void ConnectionStore::sortConnections()
{
    // A stable sort keeps records with equal index and title in their present order, so they do
    // not swap places from one save to the next.
    std::stable_sort(m_connections.begin(), m_connections.end(), precedes);
}

const SSHConnection* ConnectionStore::connection(const QUuid& id) const
{
    const auto it = std::find_if(m_connections.cbegin(), m_connections.cend(),
                                 [&](const SSHConnection& c) { return c.id == id; });
    return it == m_connections.cend() ? nullptr : &*it;
}

// The pointer goes into m_connections and holds only until the list is next sorted, merged,
// appended to or shortened. Finish with it before calling save(), which may do the first two.
SSHConnection* ConnectionStore::find(const QUuid& id)
{
    return const_cast<SSHConnection*>(std::as_const(*this).connection(id));
}

SecretFields ConnectionStore::upsert(const SSHConnection& connection, const ConnectionSecrets& secrets)
{
    if (SSHConnection* existing = find(connection.id))
        *existing = connection;
    else
        m_connections.append(connection);
    // Comes before the sort and the save, so the keyring has been written by the time
    // connectionsChanged() is emitted. Fields that failed do not hold back the record.
    const SecretFields failed = storeSecrets(connection.id, secrets);
    sortConnections();
    save();
    return failed;
}

void ConnectionStore::markConnected(const QUuid& id)
{
    SSHConnection* record = find(id);
    if (!record) return;
    record->lastConnectedAt = QDateTime::currentDateTimeUtc();
    // Not sorted again, since precedes() looks only at index and title.
    save();
}

void ConnectionStore::setColorLabel(const QUuid& id, TabColor color)
{
    SSHConnection* record = find(id);
    if (!record || record->colorLabel == color) return;
    record->colorLabel = color;
    save();
}

SecretFields ConnectionStore::deleteConnection(const QUuid& id)
{
    const auto removed = m_connections.removeIf([&](const SSHConnection& c) { return c.id == id; });
    if (removed == 0) return {};
    // Has to be noted before save(), whose merge would otherwise bring the record back from a file
    // changed by someone else.
    m_deletedIDs.insert(id);
    const SecretFields failed = deleteSecrets(id);
    if (failed)
        log::write(log::Tag::vorel, QStringLiteral("Bağlantı silindi ama anahtarlık kayıtları silinemedi: %1")
                                        .arg(json::uuidString(id)));
    save();
    return failed;
}

QList<SecretRemovalFailure> ConnectionStore::removeAll()
{
    // With nothing to remove, neither the file is written nor a signal emitted.
    if (m_connections.isEmpty()) return {};
    QList<SecretRemovalFailure> failures;
    bool iconsRemoved = false;
    for (const SSHConnection& record : std::as_const(m_connections)) {
        const QString uuid = json::uuidString(record.id);
        if (m_customIcons.remove(uuid) > 0) {
            QFile::remove(iconPath(uuid));
            iconsRemoved = true;
        }
        m_deletedIDs.insert(record.id);
        if (const SecretFields failed = deleteSecrets(record.id)) failures.append({record.id, failed});
    }
    // One write for the whole list, not one per record.
    m_connections.clear();
    // Emitted once, after the list is cleared, so a slot that looks at the store finds no
    // connections left.
    if (iconsRemoved) Q_EMIT customIconsChanged();
    save();
    if (!failures.isEmpty())
        log::write(log::Tag::vorel, QStringLiteral("%1 bağlantının anahtarlık kayıtları silinemedi").arg(failures.size()));
    return failures;
}

ConnectionStore::Duplicate ConnectionStore::duplicate(const SSHConnection& original)
{
    SSHConnection copy = original;
    copy.id = QUuid::createUuid();
    copy.name = original.title() + QStringLiteral(" copy");
    copy.group = normalizedGroupName(original.group);
    // Puts the copy at the end of its group. The group is normalized first, so the record is
    // stored under the same path that the index was worked out for.
    copy.sortIndex = nextSortIndex(copy.group);

    // Secrets that cannot be read are left out of the copy, and reported.
    const ConnectionSecrets secrets = loadSecrets(original.id);
    // The secrets carry their unreadable marks along, so an item that could not be read is not
    // stored for the copy as an empty secret.
    const SecretFields notStored = upsert(copy, secrets);

    copyCustomIcon(original.id, copy.id);
    // Joins both kinds of loss: a password that could not be read (1) and a private key that could
    // not be stored (4) are reported together as 5.
    return {copy.id, secrets.unreadable | notStored};
}

// One more than the largest index in the group, or 0 when no record there has one. Gaps are not
// filled: 0 and 4 give 5. The first index found is the starting value, so a group with only -3
// gives -2.
qint64 ConnectionStore::nextSortIndex(const QString& groupPath) const
{
    const QString target = normalizedGroupName(groupPath);
    std::optional<qint64> largest;
    for (const SSHConnection& c : m_connections)
        if (c.sortIndex && normalizedGroupOf(c) == target) largest = std::max(largest.value_or(*c.sortIndex), *c.sortIndex);
    return largest ? *largest + 1 : 0;
}

// Reorders a record inside the group it already belongs to; an id that is not in that group
// changes nothing. The siblings are collected in list order, which is the sorted order. For a, b,
// c, moving c before a first leaves a, b, then gives c, a, b with the indexes 0, 1, 2.
void ConnectionStore::moveConnection(const QUuid& id, const QString& groupPath, const std::optional<QUuid>& before)
{
    const QString target = normalizedGroupName(groupPath);
    QList<QUuid> siblings;
    for (const SSHConnection& c : m_connections)
        if (normalizedGroupOf(c) == target) siblings.append(c.id);
    if (!siblings.contains(id)) return;

    siblings.removeOne(id);
    qsizetype position = siblings.size();
    // The moved id has already been taken out, so the position is right for the shortened list. A
    // target that is not among the siblings, the moved record itself included, leaves the record
    // at the end.
    if (before) {
        const qsizetype found = siblings.indexOf(*before);
        if (found >= 0) position = found;
    }
    siblings.insert(position, id);
    // Every sibling gets a new index from 0 up, which also closes gaps and gives one to records
    // that had none.
    for (qsizetype k = 0; k < siblings.size(); ++k)
        if (SSHConnection* record = find(siblings.at(k))) record->sortIndex = k;
    sortConnections();
    save();
}

// Works on a copy and leaves the list it was given alone, so the caller can compare the two. The
// copy is not sorted yet, and an unknown id returns the list unchanged.
QList<SSHConnection> ConnectionStore::movingToGroup(const QUuid& id, const QString& groupPath,
                                                    const QList<SSHConnection>& list)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const SSHConnection& c) { return c.id == id; });
    if (it == list.cend()) return list;
    const QString target = normalizedGroupName(groupPath);
    std::optional<qint64> largest;
    // The record's own index is left out. When it is already last in the group, say 2 after 0 and
    // 1, it gets 2 again and the move changes nothing.
    for (const SSHConnection& c : list)
        if (c.id != id && c.sortIndex && normalizedGroupOf(c) == target)
            largest = std::max(largest.value_or(*c.sortIndex), *c.sortIndex);
    QList<SSHConnection> moved = list;
    // The iterator belongs to the original list; the copy has the same order, so the offset finds
    // the same record there.
    SSHConnection& record = moved[it - list.cbegin()];
    record.group = target;
    // After the group's last record; a hand-edited largest index keeps the
    // record at the end instead of wrapping it to the front.
    if (!largest)
        record.sortIndex = 0;
    else
        record.sortIndex = *largest == std::numeric_limits<qint64>::max() ? *largest : *largest + 1;
    return moved;
}

void ConnectionStore::moveConnectionToGroup(const QUuid& id, const QString& groupPath)
{
    QList<SSHConnection> moved = movingToGroup(id, groupPath, m_connections);
    // Covers an unknown id as well as a record already in its place; neither causes a write or a
    // signal.
    if (moved == m_connections) return;
    m_connections = std::move(moved);
    sortConnections();
    save();
}

} // namespace vorel

/*
 * Turns local and server file items into CommanderEntry rows, and supplies the search, path and
 * text helpers that go with them. A server path is bytes rather than text: remoteEntry shows the
 * decoded name but keeps the exact bytes in the row's id through remoteRowID, and
 * remotePathOfRowID gets them back. Crumbs follow the same idea, since pathCrumbs cuts the
 * displayed path and remoteCrumbTarget cuts the byte path at the same depth. The functions share
 * no changing state.
 */
#include "FileManager/Views/CommanderRows.h"

#include "FileManager/RemotePath.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <limits>
#include <sys/stat.h>

namespace vorel::CommanderRows {

namespace {

const QString folderKind = QStringLiteral("Folder");

QString kindOf(const QString& name)
{
    const QString extension = extensionOf(name);
    return extension.isEmpty() ? QStringLiteral("File") : extension;
}

QString rwx(std::uint32_t mode)
{
    // Owner, group and other are three bits apart: 0754 is split into 7, 5 and 4.
    return QString::fromStdString(rwxString((mode >> 6) & 7) + rwxString((mode >> 3) & 7) + rwxString(mode & 7));
}

} // namespace

QString oneLine(const QString& text)
{
    QString shown = text;
    for (QChar& c : shown) {
        // The pictures sit at U+2400 plus the code, so a line feed (0x0A) becomes U+240A. One
        // character replaces one, and the length stays the same.
        if (c.unicode() < 0x20) c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f) c = QChar(0x2421);
    }
    return shown;
}

qint64 clampedSize(std::uint64_t size)
{
    constexpr auto largest = std::uint64_t(std::numeric_limits<qint64>::max());
    // The cap comes before the cast, because a value above the signed maximum would turn negative.
    return qint64(std::min(size, largest));
}

QString extensionOf(const QString& name)
{
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // "archive.tar.gz" gives "GZ"; ".bashrc" (dot at 0) and "notes." (dot at the end) give
    // nothing.
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1).toUpper();
}

CommanderEntry localEntry(const LocalItem& item)
{
    CommanderEntry entry;
    entry.id = QStringLiteral("L:") + item.path;
    entry.name = item.name;
    entry.isDir = item.isDirectory;
    // Folders share -1, so a sort by size finds them equal and orders them by name.
    entry.size = item.isDirectory ? -1 : item.size;
    entry.modified = item.modified;
    entry.kind = item.isDirectory ? folderKind : kindOf(item.name);
    entry.iconSystemName = item.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc");
    return entry;
}

QString remoteRowID(const std::string& remotePath)
{
    const QByteArray bytes = QByteArray::fromStdString(remotePath);
    const QString text = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 decode to replacement characters and do not survive the way back,
    // so the comparison fails and the hex form is used. A path with a NUL takes the hex form too,
    // because a NUL right after "R:" is what marks it.
    if (text.toUtf8() == bytes && !bytes.contains('\0')) return QStringLiteral("R:") + text;
    return QStringLiteral("R:") + QChar(0) + QString::fromLatin1(bytes.toHex());
}

std::optional<std::string> remotePathOfRowID(const QString& id)
{
    if (!id.startsWith(u"R:")) return std::nullopt;
    if (id.size() > 2 && id.at(2) == QChar(0)) return QByteArray::fromHex(id.mid(3).toLatin1()).toStdString();
    return id.mid(2).toStdString();
}

CommanderEntry remoteEntry(const SFTPItem& item)
{
    CommanderEntry entry;
    const QString name = item.displayName();
    entry.id = remoteRowID(item.path());
    entry.name = name;
    entry.isDir = item.isDirectory;
    entry.size = item.isDirectory ? -1 : clampedSize(item.size);
    if (item.mtime) entry.modified = QDateTime::fromSecsSinceEpoch(item.mtime->time_since_epoch().count());
    // An item flagged both as folder and as link reads "Folder" here, while its icon below is the
    // link's.
    entry.kind = item.isDirectory ? folderKind : item.isSymlink ? QStringLiteral("Alias") : kindOf(name);
    entry.perms = item.permissions ? rwx(*item.permissions) : QString(QChar(0x2014));
    entry.iconSystemName = item.isSymlink     ? QStringLiteral("arrow.up.forward.square")
                           : item.isDirectory ? QStringLiteral("folder.fill")
                                              : QStringLiteral("doc");
    return entry;
}

bool matchesSearch(const QString& name, const QString& search)
{
    const QString text = trimmedTypedName(search);
    return text.isEmpty() || name.contains(text, Qt::CaseInsensitive);
}

QList<LocalItem> filtered(const QList<LocalItem>& items, const QString& search)
{
    QList<LocalItem> result;
    for (const LocalItem& item : items) {
        if (matchesSearch(item.name, search)) result.append(item);
    }
    return result;
}

std::vector<SFTPItem> filtered(const std::vector<SFTPItem>& items, const QString& search)
{
    std::vector<SFTPItem> result;
    for (const SFTPItem& item : items) {
        if (matchesSearch(item.displayName(), search)) result.push_back(item);
    }
    return result;
}

QList<PathCrumb> pathCrumbs(const QString& path)
{
    QList<PathCrumb> crumbs{{QStringLiteral("/"), QStringLiteral("/")}};
    QString running;
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        running += u'/' + piece;
        crumbs.append({piece, running});
    }
    return crumbs;
}

std::string remoteCrumbTarget(const std::string& remotePath, const QString& crumbFull)
{
    // "/var/www" has depth 2; "/" has depth 0, which skips the loop and returns the root.
    const qsizetype depth = crumbFull.split(u'/', Qt::SkipEmptyParts).size();
    std::string target;
    qsizetype taken = 0;
    std::size_t at = 0;
    while (taken < depth && at < remotePath.size()) {
        // After the last slash find returns npos, and the cap turns that into the end of the
        // string.
        const std::size_t end = std::min(remotePath.find('/', at), remotePath.size());
        // The empty piece of a doubled slash is not counted, just as SkipEmptyParts leaves it out:
        // "//srv//data" at depth 1 gives "/srv".
        if (end > at) {
            target += '/';
            target.append(remotePath, at, end - at);
            ++taken;
        }
        at = end + 1;
    }
    return target.empty() ? std::string("/") : target;
}

QString countsText(qsizetype local, qsizetype remote)
{
    return QString::number(local) + QStringLiteral(" local · ") + QString::number(remote) + QStringLiteral(" remote");
}

QString sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString infoText(const LocalItem& item)
{
    return QStringList{oneLine(item.name), item.isDirectory ? folderKind : sizeText(item.size),
                       QStringLiteral("Modified: ") + item.modifiedText(), oneLine(item.path)}
        .join(u'\n');
}

QString infoText(const SFTPItem& item)
{
    return QStringList{oneLine(item.displayName()),
                       item.isDirectory ? folderKind : sizeText(clampedSize(item.size)),
                       QStringLiteral("Permissions: ") + QString::number(initialMode(item), 8),
                       QStringLiteral("Modified: ") + item.modifiedText(), oneLine(item.displayPath())}
        .join(u'\n');
}

std::uint32_t initialMode(const LocalItem& item)
{
    struct stat info {};
    // lstat describes a link itself, not its target. If it fails, for instance because the file is
    // gone, the mode is 0644.
    if (::lstat(QFile::encodeName(item.path).constData(), &info) != 0) return 0644;
    return info.st_mode & 0777;
}

std::uint32_t initialMode(const SFTPItem& item)
{
    return item.permissions ? (*item.permissions & 0777) : 0755;
}

} // namespace vorel::CommanderRows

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
    return QString::fromStdString(rwxString((mode >> 6) & 7) + rwxString((mode >> 3) & 7) + rwxString(mode & 7));
}

} // namespace

QString oneLine(const QString& text)
{
    QString shown = text;
    for (QChar& c : shown) {
        if (c.unicode() < 0x20) c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7f) c = QChar(0x2421);
    }
    return shown;
}

qint64 clampedSize(std::uint64_t size)
{
    constexpr auto largest = std::uint64_t(std::numeric_limits<qint64>::max());
    return qint64(std::min(size, largest));
}

QString extensionOf(const QString& name)
{
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1).toUpper();
}

CommanderEntry localEntry(const LocalItem& item)
{
    CommanderEntry entry;
    entry.id = QStringLiteral("L:") + item.path;
    entry.name = item.name;
    entry.isDir = item.isDirectory;
    entry.size = item.isDirectory ? -1 : item.size;
    entry.modified = item.modified;
    entry.kind = item.isDirectory ? folderKind : kindOf(item.name);
    entry.iconSystemName = item.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc");
    return entry;
}

CommanderEntry remoteEntry(const SFTPItem& item)
{
    CommanderEntry entry;
    const QString name = QString::fromStdString(item.name);
    entry.id = QStringLiteral("R:") + QString::fromStdString(item.path());
    entry.name = name;
    entry.isDir = item.isDirectory;
    entry.size = item.isDirectory ? -1 : clampedSize(item.size);
    if (item.mtime) entry.modified = QDateTime::fromSecsSinceEpoch(item.mtime->time_since_epoch().count());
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
        if (matchesSearch(QString::fromStdString(item.name), search)) result.push_back(item);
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
    return QStringList{oneLine(QString::fromStdString(item.name)),
                       item.isDirectory ? folderKind : sizeText(clampedSize(item.size)),
                       QStringLiteral("Permissions: ") + QString::number(initialMode(item), 8),
                       QStringLiteral("Modified: ") + item.modifiedText(), oneLine(QString::fromStdString(item.path()))}
        .join(u'\n');
}

std::uint32_t initialMode(const LocalItem& item)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(item.path).constData(), &info) != 0) return 0644;
    return info.st_mode & 0777;
}

std::uint32_t initialMode(const SFTPItem& item)
{
    return item.permissions ? (*item.permissions & 0777) : 0755;
}

} // namespace vorel::CommanderRows

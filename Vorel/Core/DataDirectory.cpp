#include "Core/DataDirectory.h"

#include "Core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

// Anything at the path, even a dangling link or a regular file, counts as existing.
bool somethingExistsAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The data folder holds history, command output and vault data: only its
// owner may list or enter it. A folder of ours left open by an older version
// is closed too; a folder of someone else is left as it is.
void makeOwnerOnly(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    if (::stat(local.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    if ((info.st_mode & 07777) != S_IRWXU) ::chmod(local.constData(), S_IRWXU);
}

QString ensureDirectory(const QString& path)
{
    if (!somethingExistsAt(path)) QDir().mkpath(path); // failure surfaces when the store reads or writes
    makeOwnerOnly(path);
    return path;
}

QMutex setAsideMutex;
QStringList& setAsideList()
{
    static QStringList list;
    return list;
}
QStringList& partlyReadList()
{
    static QStringList list;
    return list;
}

} // namespace

QString dataDirectory()
{
    const QString fromEnvironment = qEnvironmentVariable("VOREL_DATA_DIR");
    if (fromEnvironment.startsWith(QLatin1Char('/'))) return ensureDirectory(fromEnvironment);

    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return ensureDirectory(base + QStringLiteral("/Vorel"));
}

QString dataSubdirectory(const QString& name)
{
    QString base = dataDirectory();
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return ensureDirectory(base + name);
}

namespace {

// "<name>.unreadable-<UTC timestamp>", with a number added when that is taken.
QString setAsideName(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; somethingExistsAt(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return target;
}

} // namespace

QString copyAsidePartlyReadFile(const QString& path)
{
    if (!somethingExistsAt(path)) return {};
    const QString target = setAsideName(path);
    if (!QFile::copy(path, target)) {
        log::write(log::Tag::vorel, QStringLiteral("Kısmen okunan dosya kopyalanamadı: %1").arg(path));
        return {};
    }
    // The copy holds what the original held: its owner alone reads it.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    log::write(log::Tag::vorel, QStringLiteral("Kısmen okunan dosyanın kopyası: %1 -> %2").arg(path, target));
    QMutexLocker lock(&setAsideMutex);
    setAsideList().append(target);
    partlyReadList().append(target);
    return target;
}

QString setAsideUnreadableFile(const QString& path)
{
    if (!somethingExistsAt(path)) return {};
    const QString target = setAsideName(path);
    if (!QFile::rename(path, target)) {
        log::write(log::Tag::vorel, QStringLiteral("Okunamayan dosya kenara alınamadı: %1").arg(path));
        return {};
    }
    log::write(log::Tag::vorel, QStringLiteral("Okunamayan dosya kenara alındı: %1 -> %2").arg(path, target));
    QMutexLocker lock(&setAsideMutex);
    setAsideList().append(target);
    return target;
}

QStringList setAsideFiles()
{
    QMutexLocker lock(&setAsideMutex);
    return setAsideList();
}

QStringList partlyReadFiles()
{
    QMutexLocker lock(&setAsideMutex);
    return partlyReadList();
}

} // namespace vorel

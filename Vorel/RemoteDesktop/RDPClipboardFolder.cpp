/*
 * Makes and removes the private folders that receive pasted files. freshPasteFolder() gets the
 * shared parent from root(), deletes the session's previous folder and makes one with a random
 * name, which the destructor deletes later. Both levels pass through makePrivateFolder(), so a
 * path is handed out only after its type, owner and mode were checked.
 */
#include "RemoteDesktop/RDPClipboardFolder.h"

#include "Core/Log.h"

#include <QDir>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

bool makePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat describes a link itself, not its target, so a link fails S_ISDIR below. A folder with
    // mode 0750 fails too: 0750 & 0077 is 0050.
    if (::lstat(native.constData(), &info) != 0) return false;
    // Someone else's folder or a link planted at our name is never used.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

} // namespace

QString RDPClipboardFolder::root()
{
    const QString path = QDir::tempPath() + QStringLiteral("/Vorel-RDP-Clipboard-%1").arg(::getuid());
    return makePrivateFolder(path) ? path : QString();
}

void RDPClipboardFolder::removeAll()
{
    const QString path = root();
    // An empty path must not reach QDir, where it means the current directory.
    if (!path.isEmpty()) QDir(path).removeRecursively();
}

RDPClipboardFolder::RDPClipboardFolder() = default;

RDPClipboardFolder::~RDPClipboardFolder()
{
    if (!sessionFolder_.isEmpty()) QDir(sessionFolder_).removeRecursively();
}

QString RDPClipboardFolder::freshPasteFolder()
{
    const QString base = root();
    if (base.isEmpty()) {
        log::write(log::Tag::rdp, QStringLiteral("clipboard temp dir failed: %1").arg(QStringLiteral("not private")));
        return {};
    }
    if (!sessionFolder_.isEmpty()) QDir(sessionFolder_).removeRecursively();
    sessionFolder_ = base + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!makePrivateFolder(sessionFolder_)) {
        log::write(log::Tag::rdp, QStringLiteral("clipboard temp dir failed: %1").arg(sessionFolder_));
        // Forgotten, so neither the destructor nor the next paste deletes a folder that failed the
        // checks.
        sessionFolder_.clear();
        return {};
    }
    return sessionFolder_;
}

} // namespace vorel

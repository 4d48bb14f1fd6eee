/*
 * Prepares a listening Unix stream socket and hands its descriptor to the caller. The steps run
 * from address to folder to probe to bind; each failure is logged with its detail, while the
 * caller gets one general text. The folder is checked before anything at the path is touched, and
 * the probe runs before the unlink, so a file is removed only when the folder passed and the probe
 * found no listener.
 */
#include "BrowserBridge/BridgeListener.h"

#include "BrowserLink/BridgeSocketPath.h"
#include "Core/Log.h"

#include <QCoreApplication>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

QString connectionProblem()
{
    return QCoreApplication::translate("BrowserBridge", "Vorel could not open the connection the browser needs.");
}

void logLine(const QString& text)
{
    log::write(log::Tag::browserBridge, text);
}

// Files made while it lives get no permission for anyone but us.
class OwnerOnlyUmask {
public:
    OwnerOnlyUmask() : m_previous(::umask(077)) {}
    OwnerOnlyUmask(const OwnerOnlyUmask&) = delete;
    OwnerOnlyUmask& operator=(const OwnerOnlyUmask&) = delete;
    ~OwnerOnlyUmask() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

bool folderIsOurs(const QByteArray& folder)
{
    // An existing folder is not an error here; it goes through the same checks below as one just
    // made.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat describes a symbolic link itself rather than its target, so S_ISDIR refuses a link.
    if (::lstat(folder.constData(), &info) != 0) return false;
    // The mask 07777 also covers the setuid, setgid and sticky bits, so 02700 is refused just like
    // 0750.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 07777) == 0700;
}

// Something already answers at path: another instance serves the browsers.
// The probe never blocks, even when that listener's queue is full.
bool liveListenerAt(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    // On a non-blocking Unix socket EAGAIN means the listener's queue is full, so someone is
    // there. A stale file gives ECONNREFUSED and a missing one ENOENT, and both count as not live.
    const bool live = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return live;
}

} // namespace

BridgeListener::Result BridgeListener::open(const QString& folder, const QString& path)
{
    const QByteArray folderBytes = folder.toUtf8();
    const std::string pathBytes = path.toStdString();
    const std::optional<sockaddr_un> address = unixSocketAddress(pathBytes);
    if (!address) {
        logLine(QStringLiteral("soket yolu 108 bayt sınırını aşıyor: ") + path);
        return {-1, connectionProblem()};
    }
    if (!folderIsOurs(folderBytes)) {
        logLine(QStringLiteral("soket klasörü kullanılamıyor (sahibi, izni ya da bağlantı): ") + folder);
        return {-1, connectionProblem()};
    }
    if (liveListenerAt(*address)) {
        logLine(QStringLiteral("soket başka bir Vorel tarafından dinleniyor: ") + path);
        return {-1, connectionProblem()};
    }
    ::unlink(pathBytes.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logLine(QStringLiteral("socket() başarısız errno=%1").arg(errno));
        return {-1, connectionProblem()};
    }
    int result;
    {
        // bind creates the socket file, so the mask must be in force during that call. It applies
        // to the whole process, which is why the scope ends right after.
        const OwnerOnlyUmask umask;
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    }
    if (result != 0 || ::listen(fd, 4) != 0) {
        // Saved first, because close may overwrite errno before it is logged.
        const int error = errno;
        ::close(fd);
        logLine(QStringLiteral("bind/listen başarısız errno=%1 yol=%2").arg(error).arg(path));
        return {-1, connectionProblem()};
    }
    ::chmod(pathBytes.c_str(), 0600);
    // From here the caller owns the descriptor and has to close it.
    return {fd, {}};
}

} // namespace vorel

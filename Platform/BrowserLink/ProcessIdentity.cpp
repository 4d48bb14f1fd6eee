/*
 * Answers who a peer or process is by asking the kernel: the socket gives a pid and uid, and the
 * pid leads to a program file through /proc. A pid can be reused once its process ends, so
 * executableOf describes whoever holds it at the time of the call.
 */
#include "BrowserLink/ProcessIdentity.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel {

std::optional<std::string> executableOf(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink() cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold a shortened path and is refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    std::string path(target, static_cast<std::size_t>(length));
    // A program file replaced or removed since it started is not the one we trust.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() >= deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        return std::nullopt;
    return path;
}

std::optional<PeerCredentials> peerCredentials(int socketFd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    // Linux reports pid 0 for a peer that our pid namespace cannot see.
    if (credentials.pid <= 0) return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

std::optional<std::string> canonicalPath(const std::string& path)
{
    // Given a null buffer, realpath() allocates the result, which we must free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace vorel

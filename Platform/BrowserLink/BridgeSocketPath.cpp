/*
 * Builds the path of the browser socket from XDG_RUNTIME_DIR alone and connects to a Unix socket,
 * checking the path before a descriptor exists.
 */
#include "BrowserLink/BridgeSocketPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel {

std::optional<std::string> bridgeSocketFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::nullopt;
    // Trailing slashes are stripped so that /run/user/7/ and /run/user/7 both give
    // /run/user/7/Vorel.
    std::string folder(runtime);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/Vorel";
}

std::optional<std::string> bridgeSocketPath()
{
    std::optional<std::string> folder = bridgeSocketFolder();
    if (!folder) return std::nullopt;
    return *folder + "/browser.sock";
}

std::optional<sockaddr_un> unixSocketAddress(const std::string& path)
{
    if (path.empty() || path.size() > maxSocketPathBytes || path.find('\0') != std::string::npos)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // No terminator is copied: the address was zeroed and the size check leaves at least one zero
    // byte after the path.
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

int connectUnixSocket(const std::string& path)
{
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address) {
        // An empty path, or one with a zero byte inside, is reported with this errno too.
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // close() may overwrite errno, and the caller needs the reason connect() failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace vorel

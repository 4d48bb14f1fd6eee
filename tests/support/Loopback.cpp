/*
 * Finds, holds and inspects TCP ports on 127.0.0.1. A port is obtained by binding to port 0, which
 * lets the kernel choose, and reading the choice back with getsockname(); the three ways to get
 * one differ in whether the socket is then closed, kept bound or set listening. To tell whether a
 * process listens on a port, the code matches socket inodes from /proc/net/tcp with the links in
 * the process's /proc fd folder, so it depends on Linux.
 */
#include "support/Loopback.h"

#include "support/HarnessError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vorel::test {

namespace {

class Socket {
public:
    Socket() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (fd < 0) throw HarnessError(std::string("socket: ") + std::strerror(errno));
    }
    ~Socket() { ::close(fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Inodes of the sockets listening on 127.0.0.1:port.
std::set<std::string> listeningInodes(int port)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == wanted && state == "0A") inodes.insert(inode);
    }
    return inodes;
}

} // namespace

// The socket stays bound but never listens: on Linux a server that also sets SO_REUSEADDR can then
// take the port, while a plain bind to it fails.
ReservedLoopbackPort::ReservedLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (fd_ < 0) throw HarnessError(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Taken before close(), which may change errno; the close is needed here because the
        // destructor does not run when the constructor throws.
        const std::string error = std::strerror(errno);
        ::close(fd_);
        throw HarnessError("reserving a loopback port: " + error);
    }
    port_ = ntohs(address.sin_port);
}

ReservedLoopbackPort::~ReservedLoopbackPort()
{
    ::close(fd_);
}

int freeLoopbackPort()
{
    // Closed on return, so another process may take the port before the caller uses it;
    // startListeningPeer() retries for that reason.
    Socket socket;
    sockaddr_in address = loopback(0);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw HarnessError(std::string("bind: ") + std::strerror(errno));
    socklen_t length = sizeof address;
    ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The caller owns the returned descriptor and must close it; port is set only on success.
int listenOnLoopback(int& port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw HarnessError(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        throw HarnessError(std::string("listen: ") + std::strerror(error));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

bool listeningOn(pid_t pid, int port)
{
    const std::set<std::string> inodes = listeningInodes(port);
    if (inodes.empty()) return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    // The folder cannot be opened when the process is gone or belongs to a user whose descriptors
    // this one may not read.
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        char target[128];
        const std::string link = folder + "/" + entry->d_name;
        // readlink() adds no terminator, so the returned length is used; "." and ".." are not
        // links, and the failed call skips them.
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size <= 0) continue;
        const std::string text(target, static_cast<std::size_t>(size));
        // "socket:[12345]"
        if (text.rfind("socket:[", 0) == 0 && inodes.count(text.substr(8, text.size() - 9))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string readIdentificationLine(int port, std::chrono::milliseconds timeout)
{
    Socket socket;
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    // A timeout of 1500 ms becomes 1 s and 500000 microseconds. The limit holds for each recv(),
    // not for the whole line, and zero means no limit.
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const sockaddr_in address = loopback(port);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw HarnessError("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    std::string line;
    char byte = 0;
    // A time-out, a closed connection or 1024 bytes end the loop as a newline does, and what was
    // read so far is returned, possibly nothing.
    while (line.size() < 1024 && ::recv(socket.fd, &byte, 1, 0) == 1) {
        if (byte == '\n') break;
        line += byte;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace vorel::test

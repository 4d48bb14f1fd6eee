#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace vorel {

// The program file a running process executes (/proc/PID/exe); nothing when
// the process is gone, not ours to inspect, or its file was deleted.
std::optional<std::string> executableOf(pid_t pid);

// The kernel's record of who is at the other end of a Unix socket
// (SO_PEERCRED): fixed when the peer connected, so a peer cannot forge it.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
};
std::optional<PeerCredentials> peerCredentials(int socketFd);

// The canonical form of a path (links resolved); nothing when it does not exist.
std::optional<std::string> canonicalPath(const std::string& path);

} // namespace vorel

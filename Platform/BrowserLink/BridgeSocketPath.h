#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <sys/un.h>

namespace vorel {

// The longest socket path a Unix socket address holds (the rest of its path
// field is the terminating zero).
inline constexpr std::size_t maxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// The folder of ours that holds the browser socket: "Vorel" under the user's
// XDG_RUNTIME_DIR, which a browser passes on to the programs it starts. Both
// the application and the native-messaging host derive it from the
// environment alone, so the data folder setting never moves it. Nothing when
// XDG_RUNTIME_DIR is unset, empty or not an absolute path.
std::optional<std::string> bridgeSocketFolder();

// bridgeSocketFolder() plus "browser.sock".
std::optional<std::string> bridgeSocketPath();

// The address of a Unix socket at path; nothing when the path is empty or
// longer than maxSocketPathBytes.
std::optional<sockaddr_un> unixSocketAddress(const std::string& path);

// A connected stream socket (close-on-exec), or -1 with errno set.
int connectUnixSocket(const std::string& path);

} // namespace vorel

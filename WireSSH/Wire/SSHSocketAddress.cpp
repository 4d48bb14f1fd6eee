/*
 * Parses a text as IPv4 first, then as IPv6, and prints the parsed address back, so that
 * 0:0:0:0:0:0:0:1 and ::1 compare equal.
 */
#include "WireSSH/Wire/SSHSocketAddress.h"

#include <arpa/inet.h>

namespace wiressh {

SSHSocketAddress SSHSocketAddress::make(std::string_view ipText, std::uint16_t port)
{
    const std::string text(ipText);
    char canonical[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    in6_addr v6{};
    // inet_pton stops at the first NUL, so without this check a valid address followed by a NUL
    // and more text would be accepted.
    if (text.find('\0') == std::string::npos && inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        inet_ntop(AF_INET, &v4, canonical, sizeof canonical);
    } else if (text.find('\0') == std::string::npos && inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        inet_ntop(AF_INET6, &v6, canonical, sizeof canonical);
    } else {
        throw SSHSocketAddressError(text);
    }
    return {canonical, port};
}

} // namespace wiressh

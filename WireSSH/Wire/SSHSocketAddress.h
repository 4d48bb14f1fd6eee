#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wiressh {

// A text that is not a numeric IPv4 or IPv6 address where one is required.
class SSHSocketAddressError : public std::runtime_error {
public:
    explicit SSHSocketAddressError(const std::string& text)
        : std::runtime_error("not a numeric IP address: " + text) {}
};

// A numeric IP address with a port, as carried in TCP/IP channel opens. Host
// names are never resolved here.
struct SSHSocketAddress {
    std::string ipAddress; // canonical text form
    std::uint16_t port = 0;

    // Throws SSHSocketAddressError for anything but a numeric address.
    static SSHSocketAddress make(std::string_view ipText, std::uint16_t port);

    friend bool operator==(const SSHSocketAddress&, const SSHSocketAddress&) = default;
};

} // namespace wiressh

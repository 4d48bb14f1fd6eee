#pragma once

#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorel::net {

class SocketAddressError : public std::invalid_argument {
public:
    explicit SocketAddressError(std::string_view text);
};

// An IPv4 or IPv6 address with a port. Made from a numeric IP text without any name resolution.
class SocketAddress {
public:
    // Throws SocketAddressError when `ip` is not a numeric IPv4 or IPv6 address.
    static SocketAddress fromIP(std::string_view ip, std::uint16_t port);
    static std::optional<SocketAddress> parseIP(std::string_view ip, std::uint16_t port) noexcept;
    static SocketAddress fromEndpoint(const asio::ip::tcp::endpoint& endpoint) { return SocketAddress(endpoint); }

    bool isIPv4() const noexcept { return endpoint_.address().is_v4(); }
    bool isIPv6() const noexcept { return endpoint_.address().is_v6(); }
    // The address alone, in its numeric text form ("127.0.0.1", "::1").
    std::string ipAddress() const;
    std::uint16_t port() const noexcept { return endpoint_.port(); }
    // "127.0.0.1:22", "[::1]:22".
    std::string toString() const;
    const asio::ip::tcp::endpoint& endpoint() const noexcept { return endpoint_; }

    friend bool operator==(const SocketAddress& a, const SocketAddress& b) noexcept { return a.endpoint_ == b.endpoint_; }

private:
    explicit SocketAddress(asio::ip::tcp::endpoint endpoint) : endpoint_(std::move(endpoint)) {}
    asio::ip::tcp::endpoint endpoint_;
};

} // namespace vorel::net

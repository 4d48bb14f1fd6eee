/*
 * Converts numeric IP text and a port into an endpoint value, and that value back into text.
 * fromIP only turns parseIP's empty result into an exception, so both accept exactly the same
 * input.
 */
#include "SocketAddress.h"

namespace vorel::net {

SocketAddressError::SocketAddressError(std::string_view text)
    : std::invalid_argument("Not a numeric IP address: \"" + std::string(text) + "\"")
{
}

std::optional<SocketAddress> SocketAddress::parseIP(std::string_view ip, std::uint16_t port) noexcept
{
    std::error_code error;
    // make_address also accepts a scope suffix ("fe80::1%eth0"), which only names an interface on this host.
    const auto address = asio::ip::make_address(std::string(ip), error);
    if (error) return std::nullopt;
    return SocketAddress(asio::ip::tcp::endpoint(address, port));
}

SocketAddress SocketAddress::fromIP(std::string_view ip, std::uint16_t port)
{
    auto address = parseIP(ip, port);
    if (!address) throw SocketAddressError(ip);
    return *address;
}

std::string SocketAddress::ipAddress() const { return endpoint_.address().to_string(); }

std::string SocketAddress::toString() const
{
    // Without the brackets the port would read as one more group: fe80::1 with port 22 would
    // become fe80::1:22, itself a valid address.
    if (isIPv6()) return "[" + ipAddress() + "]:" + std::to_string(port());
    return ipAddress() + ":" + std::to_string(port());
}

} // namespace vorel::net

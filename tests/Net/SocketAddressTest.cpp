/*
 * Checks SocketAddress on texts alone: good ones go through fromIP and are compared field by
 * field, while bad ones must give an empty parseIP and a SocketAddressError from fromIP. Equality
 * takes in both address and port.
 */
#include "Net/SocketAddress.h"

#include <gtest/gtest.h>

using vorel::net::SocketAddress;
using vorel::net::SocketAddressError;

TEST(SocketAddress, NumericTextsWithoutResolution)
{
    struct Case {
        const char* ip;
        std::uint16_t port;
        bool v4;
        const char* address;
        const char* text;
    };
    // The third row shows normalising: 2001:DB8::0:1 comes back lower-cased and shortened as
    // 2001:db8::1. toString puts brackets round IPv6 so that the port's colon stands apart.
    const Case cases[] = {
        {"127.0.0.1", 22, true, "127.0.0.1", "127.0.0.1:22"},
        {"::1", 2222, false, "::1", "[::1]:2222"},
        {"2001:DB8::0:1", 0, false, "2001:db8::1", "[2001:db8::1]:0"},
        {"0.0.0.0", 65535, true, "0.0.0.0", "0.0.0.0:65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const auto address = SocketAddress::fromIP(c.ip, c.port);
        EXPECT_EQ(address.isIPv4(), c.v4);
        EXPECT_EQ(address.ipAddress(), c.address);
        EXPECT_EQ(address.port(), c.port);
        EXPECT_EQ(address.toString(), c.text);
    }

    EXPECT_EQ(SocketAddress::fromIP("127.0.0.1", 22), SocketAddress::fromIP("127.0.0.1", 22));
    EXPECT_FALSE(SocketAddress::fromIP("127.0.0.1", 22) == SocketAddress::fromIP("127.0.0.1", 23));
    // An IPv4-mapped IPv6 address stays IPv6 and is unequal to its plain IPv4 form.
    EXPECT_FALSE(SocketAddress::fromIP("::ffff:127.0.0.1", 22) == SocketAddress::fromIP("127.0.0.1", 22));

    // Host names are never looked up, and malformed texts are refused.
    for (const char* bad : {"localhost", "", "256.1.1.1", "1.2.3", "::1::2", "127.0.0.1:22"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SocketAddress::parseIP(bad, 1).has_value());
        EXPECT_THROW(SocketAddress::fromIP(bad, 1), SocketAddressError);
    }
}

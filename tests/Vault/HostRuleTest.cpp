// The one host rule: what a browser would connect to, or nothing.
#include "Vault/NormalizedHost.h"

#include <gtest/gtest.h>

using namespace vorel;

TEST(HostRule, AddressesReduceToTheHostTheBrowserWouldReach)
{
    const std::pair<const char*, const char*> cases[] = {
        {"HTTPS://Accounts.Example.COM/login?next=/home#top", "accounts.example.com"},
        {"  example.com  ", "example.com"},
        {"example.com:8443", "example.com"},
        {"https://user:pa:ss@example.com:8080/path", "example.com"},
        {"https://[2001:db8::1]:8443/path", "[2001:db8::1]"},
        {"[2001:db8::1]", "[2001:db8::1]"},
        {"a@b@example.org", "example.org"},
        {"example.com/path@evil.example", "example.com"},
        {"www.example.com", "www.example.com"},
        {"192.168.1.20:22", "192.168.1.20"},
        // The authority also ends at "?", "#" and "\\": no user part hides there.
        {"https://evil.example?@bank.example", "evil.example"},
        {"evil.example#@bank.example", "evil.example"},
        {"https://evil.example\\@bank.example/", "evil.example"},
        // "://" names a scheme only with a scheme name before it: one after a
        // path or query has begun belongs to them.
        {"evil.example/x://bank.example", "evil.example"},
        {"evil.example?r=https://bank.example", "evil.example"},
        {"evil.example#https://bank.example", "evil.example"},
        {"svn+ssh://Repo.Example/trunk", "repo.example"},
        // One trailing dot is the same host.
        {"bank.example.", "bank.example"},
        {"https://BANK.example.:443/", "bank.example"},
        // Internationalised names in their ASCII form, either way written.
        {"https://bücher.example/", "xn--bcher-kva.example"},
        {"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
        {"ex_ample.com", "ex_ample.com"},
        {"localhost:3000", "localhost"},
    };
    for (const auto& [address, host] : cases)
        EXPECT_EQ(normalizedHost(QString::fromUtf8(address)), std::optional<QString>(QString::fromUtf8(host))) << address;
}

TEST(HostRule, TextWithoutAHostGivesNothing)
{
    const char* cases[] = {
        "", "   ", "https://", "/path/only", ":8080", "https://user@", "bank.example..", "exa mple.com",
        "ex\"ample.com", "-example.com", "example-.com", "a..b", "[not-an-address]", "999.1.1.1", "https://.",
        "<script>.example",
    };
    for (const char* address : cases)
        EXPECT_EQ(normalizedHost(QString::fromUtf8(address)), std::nullopt) << address;
}

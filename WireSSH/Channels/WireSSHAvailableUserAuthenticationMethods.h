/*
 * Holds a set of authentication methods as bits in one byte, so sets are joined with OR, tested
 * with a mask and compared by value. The name conversions live beside it for use with the wire
 * format.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wiressh {

// The set of user-authentication methods a server still accepts.
struct WireSSHAvailableUserAuthenticationMethods {
    // Zero is the empty set.
    std::uint8_t rawValue = 0;

    // Each method needs a bit of its own; password and public key together make 3.
    static constexpr std::uint8_t publicKeyBit = 1;
    static constexpr std::uint8_t passwordBit = 2;
    static constexpr std::uint8_t hostBasedBit = 4;
    static constexpr std::uint8_t keyboardInteractiveBit = 8;

    static constexpr WireSSHAvailableUserAuthenticationMethods publicKey() { return {publicKeyBit}; }
    static constexpr WireSSHAvailableUserAuthenticationMethods password() { return {passwordBit}; }
    static constexpr WireSSHAvailableUserAuthenticationMethods hostBased() { return {hostBasedBit}; }
    static constexpr WireSSHAvailableUserAuthenticationMethods keyboardInteractive() { return {keyboardInteractiveBit}; }
    // The sum of the four bits, 1 + 2 + 4 + 8; a new bit has to be added here too.
    static constexpr WireSSHAvailableUserAuthenticationMethods all() { return {15}; }

    // From the names of an SSH_MSG_USERAUTH_FAILURE; unknown names are skipped.
    static WireSSHAvailableUserAuthenticationMethods fromNames(const std::vector<std::string>& names);
    // The names in the order "password", "publickey", "hostbased", "keyboard-interactive".
    std::vector<std::string> methodNames() const;

    constexpr bool contains(WireSSHAvailableUserAuthenticationMethods other) const
    {
        // True only if all of other's bits are present: 3 contains 2, but not 6, because 3 & 6 is
        // 2. The empty set is contained in any set.
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr WireSSHAvailableUserAuthenticationMethods operator|(WireSSHAvailableUserAuthenticationMethods other) const
    {
        return {static_cast<std::uint8_t>(rawValue | other.rawValue)};
    }
    friend bool operator==(const WireSSHAvailableUserAuthenticationMethods&, const WireSSHAvailableUserAuthenticationMethods&) = default;
};

} // namespace wiressh

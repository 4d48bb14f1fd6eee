/*
 * Converts between lists of method names and the bit set. A round trip through fromNames and
 * methodNames drops unknown names and duplicates and can reorder the rest, since output order is
 * fixed by the code and not by the input.
 */
#include "WireSSH/Channels/WireSSHAvailableUserAuthenticationMethods.h"

namespace wiressh {

WireSSHAvailableUserAuthenticationMethods WireSSHAvailableUserAuthenticationMethods::fromNames(const std::vector<std::string>& names)
{
    WireSSHAvailableUserAuthenticationMethods set;
    for (const auto& name : names) {
        // OR makes a repeated name harmless: "password", "password", "none" gives 2.
        if (name == "publickey") set.rawValue |= publicKeyBit;
        else if (name == "password") set.rawValue |= passwordBit;
        else if (name == "hostbased") set.rawValue |= hostBasedBit;
        else if (name == "keyboard-interactive") set.rawValue |= keyboardInteractiveBit;
    }
    return set;
}

std::vector<std::string> WireSSHAvailableUserAuthenticationMethods::methodNames() const
{
    std::vector<std::string> names;
    if (rawValue & passwordBit) names.push_back("password");
    if (rawValue & publicKeyBit) names.push_back("publickey");
    if (rawValue & hostBasedBit) names.push_back("hostbased");
    if (rawValue & keyboardInteractiveBit) names.push_back("keyboard-interactive");
    return names;
}

} // namespace wiressh

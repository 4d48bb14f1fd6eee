#pragma once

#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"

#include <string>
#include <variant>

namespace wiressh {

class WireSSHCertifiedPublicKey;

// What a client's user-authentication delegate offers next.
struct WireSSHUserAuthenticationOffer {
    struct PrivateKey {
        WireSSHPrivateKey privateKey;
        WireSSHPublicKey publicKey; // what the request presents (the key itself or a certificate)

        explicit PrivateKey(WireSSHPrivateKey key) : privateKey(std::move(key)), publicKey(privateKey.publicKey()) {}
        PrivateKey(WireSSHPrivateKey key, const WireSSHCertifiedPublicKey& certifiedKey)
            : privateKey(std::move(key)), publicKey(certifiedKey) {}
    };
    struct Password { std::string password; };
    struct HostBased { };
    struct None { };
    // keyboardInteractive carries the password that answers the server's secret prompts.
    struct KeyboardInteractive { Password password; };
    using Offer = std::variant<PrivateKey, Password, KeyboardInteractive, HostBased, None>;

    // The service name is accepted and dropped: every request is for "ssh-connection".
    WireSSHUserAuthenticationOffer(std::string username, std::string /*serviceName*/, Offer offer)
        : username(std::move(username)), offer(std::move(offer)) {}

    std::string username;
    Offer offer;
};

} // namespace wiressh

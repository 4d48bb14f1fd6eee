/*
 * Holds an authentication request as a user name and one of five method alternatives, comparable
 * by value.
 */
#pragma once

#include "WireSSH/KeyExchange/WireSSHPublicKey.h"

#include <string>
#include <variant>

namespace wiressh {

// What a server's user-authentication delegate is asked to judge.
struct WireSSHUserAuthenticationRequest {
    struct PublicKey {
        WireSSHPublicKey publicKey;
        friend bool operator==(const PublicKey&, const PublicKey&) = default;
    };
    struct Password {
        std::string password;
        friend bool operator==(const Password&, const Password&) = default;
    };
    // Wraps a Password instead of reusing that alternative, so the same text arriving by the two
    // methods gives unequal requests.
    struct KeyboardInteractive {
        Password password;
        friend bool operator==(const KeyboardInteractive&, const KeyboardInteractive&) = default;
    };
    struct HostBased { friend bool operator==(const HostBased&, const HostBased&) = default; };
    struct None { friend bool operator==(const None&, const None&) = default; };
    using Request = std::variant<PublicKey, Password, KeyboardInteractive, HostBased, None>;

    // The service name is accepted and dropped, so requests that differ only in it compare equal.
    WireSSHUserAuthenticationRequest(std::string username, std::string /*serviceName*/, Request request)
        : username(std::move(username)), request(std::move(request)) {}

    std::string username;
    Request request;

    friend bool operator==(const WireSSHUserAuthenticationRequest&, const WireSSHUserAuthenticationRequest&) = default;
};

} // namespace wiressh

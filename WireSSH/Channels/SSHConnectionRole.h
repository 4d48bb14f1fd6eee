/*
 * Holds what a connection needs to know about its own side: the delegates that take decisions, the
 * transport schemes and, for a server, the host keys and banner. A caller builds one of the two
 * configurations and wraps it with client() or server(); code that runs on either side then asks
 * the role. Settings common to both sides can be read directly, while side-specific ones need an
 * isClient() check first.
 */
#pragma once

#include "WireSSH/Channels/GlobalRequest.h"
#include "WireSSH/Channels/WireSSHClientServerAuthenticationDelegate.h"
#include "WireSSH/Channels/WireSSHClientUserAuthenticationDelegate.h"
#include "WireSSH/Channels/WireSSHServerUserAuthenticationDelegate.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/Wire/WireSSHTransportProtection.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wiressh {

using WireSSHTransportProtectionSchemes = std::vector<WireSSHTransportProtectionScheme>;

// Library-wide constants.
namespace Constants {
// AES-256-GCM, then AES-128-GCM.
const WireSSHTransportProtectionSchemes& bundledTransportProtectionSchemes();
} // namespace Constants

// How a client connection decides: which offers to make, whether to trust
// the host key, what to do with the server's forwarding requests, which
// transport schemes to offer (most preferred first).
struct SSHClientConfiguration {
    SSHClientConfiguration(std::shared_ptr<WireSSHClientUserAuthenticationDelegate> userAuthDelegate,
                           std::shared_ptr<WireSSHClientServerAuthenticationDelegate> serverAuthDelegate,
                           std::shared_ptr<GlobalRequestDelegate> globalRequestDelegate = nullptr);
    // Takes the scheme list as the caller orders it, for connections that should not use the
    // bundled one.
    SSHClientConfiguration(std::shared_ptr<WireSSHClientUserAuthenticationDelegate> userAuthDelegate,
                           std::shared_ptr<WireSSHClientServerAuthenticationDelegate> serverAuthDelegate,
                           std::shared_ptr<GlobalRequestDelegate> globalRequestDelegate,
                           WireSSHTransportProtectionSchemes transportProtectionSchemes);

    std::shared_ptr<WireSSHClientUserAuthenticationDelegate> userAuthDelegate;
    std::shared_ptr<WireSSHClientServerAuthenticationDelegate> serverAuthDelegate;
    // Not null after construction: both constructors put a default object here when given null.
    std::shared_ptr<GlobalRequestDelegate> globalRequestDelegate;
    WireSSHTransportProtectionSchemes transportProtectionSchemes;
    // Narrows the key-exchange methods offered; for tests, which need to pick
    // each method although the client's preference always wins. Empty means
    // every method the library has.
    std::vector<std::string> keyExchangeAlgorithmsForTesting;
};

// How a server connection decides: the host keys it has, who judges the users' requests, what to
// do with the client's global requests, the banner if there is one, and the transport schemes.
struct SSHServerConfiguration {
    // Text for the user during authentication, with the tag that names its language.
    struct UserAuthBanner {
        std::string message;
        std::string languageTag;
    };

    SSHServerConfiguration(std::vector<WireSSHPrivateKey> hostKeys,
                           std::shared_ptr<WireSSHServerUserAuthenticationDelegate> userAuthDelegate,
                           std::shared_ptr<GlobalRequestDelegate> globalRequestDelegate = nullptr,
                           std::optional<UserAuthBanner> banner = std::nullopt);
    // There are no default arguments here, so a caller who picks the schemes must also state the
    // delegate and the banner; nullptr and std::nullopt are accepted for those two.
    SSHServerConfiguration(std::vector<WireSSHPrivateKey> hostKeys,
                           std::shared_ptr<WireSSHServerUserAuthenticationDelegate> userAuthDelegate,
                           std::shared_ptr<GlobalRequestDelegate> globalRequestDelegate,
                           std::optional<UserAuthBanner> banner,
                           WireSSHTransportProtectionSchemes transportProtectionSchemes);

    std::shared_ptr<WireSSHServerUserAuthenticationDelegate> userAuthDelegate;
    std::shared_ptr<GlobalRequestDelegate> globalRequestDelegate;
    std::vector<WireSSHPrivateKey> hostKeys;
    // Empty when the caller gave no banner, which is the default.
    std::optional<UserAuthBanner> banner;
    WireSSHTransportProtectionSchemes transportProtectionSchemes;
};

// The side of one connection, with its configuration.
struct SSHConnectionRole {
    // The alternative held is the only record of the side. SSHClientConfiguration has no default
    // constructor, so a role cannot be created without a configuration.
    std::variant<SSHClientConfiguration, SSHServerConfiguration> value;

    // The configuration is taken by value and moved in, so a caller who passes a temporary pays
    // for no copy of its lists.
    static SSHConnectionRole client(SSHClientConfiguration configuration) { return {std::move(configuration)}; }
    static SSHConnectionRole server(SSHServerConfiguration configuration) { return {std::move(configuration)}; }

    bool isClient() const noexcept { return std::holds_alternative<SSHClientConfiguration>(value); }
    // Defined as the opposite of isClient(), so exactly one of the two is true.
    bool isServer() const noexcept { return !isClient(); }
    // Throws std::bad_variant_access when the role is a server; serverConfiguration() does the
    // same for a client.
    const SSHClientConfiguration& clientConfiguration() const { return std::get<SSHClientConfiguration>(value); }
    const SSHServerConfiguration& serverConfiguration() const { return std::get<SSHServerConfiguration>(value); }
    // Works for both sides; the reference points into this role and must not outlive it.
    const WireSSHTransportProtectionSchemes& transportProtectionSchemes() const;
    const std::shared_ptr<GlobalRequestDelegate>& globalRequestDelegate() const;
};

} // namespace wiressh

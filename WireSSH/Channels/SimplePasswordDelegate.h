/*
 * Answers each request for the next authentication offer from one stored password offer. The offer
 * is handed out when passwords are among the available methods; until then the answer is empty and
 * the offer stays for a later round.
 */
#pragma once

#include "WireSSH/Channels/WireSSHClientUserAuthenticationDelegate.h"

#include <optional>
#include <string>

namespace wiressh {

// Offers one password, once, as soon as the server accepts passwords.
class SimplePasswordDelegate final : public WireSSHClientUserAuthenticationDelegate {
public:
    SimplePasswordDelegate(std::string username, std::string password)
        : authRequest(WireSSHUserAuthenticationOffer(std::move(username), "ssh-connection",
                                                     WireSSHUserAuthenticationOffer::Password{std::move(password)})) {}

    void nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods availableMethods,
                                SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise) override
    {
        if (!authRequest || !availableMethods.contains(WireSSHAvailableUserAuthenticationMethods::password())) {
            promise.succeed(std::nullopt);
            return;
        }
        // Moving out of an optional leaves it engaged, so the reset is what marks the offer as
        // used. Without it a second call would hand out a moved-from offer.
        auto offer = std::move(authRequest);
        authRequest.reset();
        promise.succeed(std::move(offer));
    }

    std::optional<WireSSHUserAuthenticationOffer> authRequest;
};

} // namespace wiressh

#pragma once

#include "WireSSH/Channels/WireSSHClientUserAuthenticationDelegate.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorel {

// How the application signs in: every private key in turn, then the stored
// password once, then a password typed at a prompt; the same for
// keyboard-interactive; at most three attempts per method. When nothing is
// left to offer, or the user cancels the prompt, the attempt fails at once
// with SSHAuthError::noUsableMethod instead of waiting for a time-out.
class UserAuthDelegate : public wiressh::WireSSHClientUserAuthenticationDelegate {
public:
    using PasswordAnswer = std::function<void(std::optional<std::string>)>;
    // Asks the user; calls the answer once, later and on any thread, with the
    // typed text or nothing when the user cancelled.
    using InteractivePassword = std::function<void(PasswordAnswer)>;
    using MethodsExhausted = std::function<void(wiressh::WireSSHAvailableUserAuthenticationMethods)>;
    using CredentialRejected = std::function<void()>;

    static constexpr int maxPasswordAttempts = 3;

    UserAuthDelegate(std::string username, std::optional<std::string> password,
                     std::vector<wiressh::WireSSHPrivateKey> privateKeys, InteractivePassword interactivePassword,
                     MethodsExhausted onMethodsExhausted, CredentialRejected onCredentialRejected);

    void nextAuthenticationType(
        wiressh::WireSSHAvailableUserAuthenticationMethods availableMethods,
        wiressh::SSHPromise<std::optional<wiressh::WireSSHUserAuthenticationOffer>> nextChallengePromise) override;

    // The typed password carried by the latest offer, until the server's next
    // answer shows it was refused. Read when sign-in succeeds: only a password
    // the server accepted goes into the password cache.
    std::optional<std::string> lastOfferedTypedPassword() const;

    int keyIndex() const noexcept { return keyIndex_; }
    int passwordAttempts() const noexcept { return passwordAttempts_; }
    int keyboardAttempts() const noexcept { return keyboardAttempts_; }

private:
    using Offer = wiressh::WireSSHUserAuthenticationOffer;
    using Promise = wiressh::SSHPromise<std::optional<Offer>>;

    // Offers the stored password, or asks for one; false when neither is left.
    bool offerPassword(int& attempts, bool keyboardInteractive,
                       wiressh::WireSSHAvailableUserAuthenticationMethods availableMethods, const Promise& promise);
    void nothingLeft(wiressh::WireSSHAvailableUserAuthenticationMethods availableMethods, const Promise& promise);

    std::string username_;
    std::optional<std::string> password_;
    std::vector<wiressh::WireSSHPrivateKey> privateKeys_;
    InteractivePassword interactivePassword_;
    MethodsExhausted onMethodsExhausted_;
    CredentialRejected onCredentialRejected_;
    int keyIndex_ = 0;
    int passwordAttempts_ = 0;
    int keyboardAttempts_ = 0;

    // Written by the prompt's answer on whatever thread it comes.
    struct TypedPassword {
        std::mutex mutex;
        std::optional<std::string> value;
    };
    std::shared_ptr<TypedPassword> typedPassword_ = std::make_shared<TypedPassword>();
};

} // namespace vorel

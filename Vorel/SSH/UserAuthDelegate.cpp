/*
 * Answers each round of the server's sign-in dialogue with one offer or a failure.
 * nextAuthenticationType() tries keys, then password, then keyboard-interactive, passing over
 * methods the server does not list, and the counters carry its progress from round to round. A
 * typed password comes later through a callback that shares ownership of the typed value, which is
 * why that value sits behind a mutex.
 */
#include "SSH/UserAuthDelegate.h"

#include "SSH/ConnectionFailureMessages.h"
#include "SSH/SSHAuthError.h"

namespace vorel {

using wiressh::WireSSHAvailableUserAuthenticationMethods;

UserAuthDelegate::UserAuthDelegate(std::string username, std::optional<std::string> password,
                                   std::vector<wiressh::WireSSHPrivateKey> privateKeys,
                                   InteractivePassword interactivePassword, MethodsExhausted onMethodsExhausted,
                                   CredentialRejected onCredentialRejected)
    : username_(std::move(username))
    , password_(std::move(password))
    , privateKeys_(std::move(privateKeys))
    , interactivePassword_(std::move(interactivePassword))
    , onMethodsExhausted_(std::move(onMethodsExhausted))
    , onCredentialRejected_(std::move(onCredentialRejected))
{
}

// Empty as well while a key or the stored password is on offer, since only a typed answer sets the
// value.
std::optional<std::string> UserAuthDelegate::lastOfferedTypedPassword() const
{
    std::lock_guard guard(typedPassword_->mutex);
    return typedPassword_->value;
}

void UserAuthDelegate::nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods availableMethods,
                                              Promise promise)
{
    // Being asked again means the latest offer was refused.
    {
        // Cleared before the next offer is chosen, so a sign-in that then succeeds by other means
        // does not yield the refused text.
        std::lock_guard guard(typedPassword_->mutex);
        typedPassword_->value.reset();
    }
    // Keys refused before the first password or keyboard attempt do not trigger this, as both
    // counters are still zero.
    if ((passwordAttempts_ > 0 || keyboardAttempts_ > 0) && onCredentialRejected_) onCredentialRejected_();

    if (availableMethods.contains(WireSSHAvailableUserAuthenticationMethods::publicKey())
        && keyIndex_ < static_cast<int>(privateKeys_.size())) {
        // The index moves on as the key is offered, so a refused key is not offered again.
        const auto& key = privateKeys_[static_cast<std::size_t>(keyIndex_++)];
        promise.succeed(Offer(username_, "ssh-connection", Offer::PrivateKey(key)));
        return;
    }
    if (availableMethods.contains(WireSSHAvailableUserAuthenticationMethods::password())
        && offerPassword(passwordAttempts_, false, availableMethods, promise))
        return;
    if (availableMethods.contains(WireSSHAvailableUserAuthenticationMethods::keyboardInteractive())
        && offerPassword(keyboardAttempts_, true, availableMethods, promise))
        return;
    nothingLeft(availableMethods, promise);
}

bool UserAuthDelegate::offerPassword(int& attempts, bool keyboardInteractive,
                                     WireSSHAvailableUserAuthenticationMethods availableMethods, const Promise& promise)
{
    auto makeOffer = [keyboardInteractive, username = username_](std::string password) {
        if (keyboardInteractive) return Offer(username, "ssh-connection", Offer::KeyboardInteractive {{std::move(password)}});
        return Offer(username, "ssh-connection", Offer::Password {std::move(password)});
    };
    // Each method has its own counter, so the stored password is offered once under each. With one
    // stored, attempt 1 uses it and 2 and 3 prompt; without one, all three prompt.
    if (password_ && attempts == 0) {
        attempts = 1;
        promise.succeed(makeOffer(*password_));
        return true;
    }
    if (!interactivePassword_ || attempts >= maxPasswordAttempts) return false;
    // Counted when the question is asked, not when it is answered.
    ++attempts;
    // The answer may come on any thread and after this delegate is gone: it
    // touches only the promise and what it holds itself.
    interactivePassword_([promise, makeOffer, availableMethods, typed = typedPassword_,
                          exhausted = onMethodsExhausted_](std::optional<std::string> answer) {
        // An empty answer counts as a cancel and fails the sign-in at once, even with attempts
        // left or keyboard-interactive untried.
        if (!answer || answer->empty()) {
            if (exhausted) exhausted(availableMethods);
            promise.fail(SSHAuthError::noUsableMethod(describeAuthMethods(availableMethods)));
            return;
        }
        {
            // Stored before the offer is made, so the value is there when the server accepts it.
            // The lock ends first, because code run by the promise may call
            // lastOfferedTypedPassword(), which takes the same mutex.
            std::lock_guard guard(typed->mutex);
            typed->value = *answer;
        }
        promise.succeed(makeOffer(std::move(*answer)));
    });
    // True means this round's promise is taken care of, though the answer may still be pending.
    return true;
}

// Also reached when the server lists none of the three methods. The callback runs before the
// promise fails, so its owner knows the methods by the time the failure arrives.
void UserAuthDelegate::nothingLeft(WireSSHAvailableUserAuthenticationMethods availableMethods, const Promise& promise)
{
    if (onMethodsExhausted_) onMethodsExhausted_(availableMethods);
    promise.fail(SSHAuthError::noUsableMethod(describeAuthMethods(availableMethods)));
}

} // namespace vorel

/*
 * Checks which sign-in offer UserAuthDelegate makes on each call, and how it ends when nothing is
 * left to offer. Harness.next plays one server round: it passes the accepted methods to the
 * delegate and turns the promise's outcome into a short text, so a test reads as a list of
 * expected offers. Calling next again stands for the server having refused the previous offer. The
 * callbacks given in make count rejections and collect the method lists on which the delegate gave
 * up. The last test covers the wording of method lists on its own.
 */
#include "SSH/ConnectionFailureMessages.h"
#include "SSH/SSHAuthError.h"
#include "SSH/UserAuthDelegate.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vorel;
using namespace wiressh;
using Methods = WireSSHAvailableUserAuthenticationMethods;
using Offer = WireSSHUserAuthenticationOffer;

namespace {

const Methods keysAndPasswords = Methods::publicKey() | Methods::password();

WireSSHPrivateKey newKey() { return WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate()); }

// Drives one delegate the way the library does and notes what it says.
struct Harness {
    std::vector<WireSSHPrivateKey> keys;
    std::vector<UserAuthDelegate::PasswordAnswer> prompts; // answers not yet given
    std::vector<std::string> answers;                        // given at once when not empty
    // Counts callback calls, not refused passwords: one refused password can be reported on
    // several later calls.
    int rejections = 0;
    std::vector<Methods> exhausted;
    std::unique_ptr<UserAuthDelegate> delegate;

    // Fill keys before calling this, as they are handed over here. answers is read only when a
    // prompt comes up, so a test may still change it afterwards. The callbacks capture this, so
    // the Harness must stay where it is.
    void make(std::optional<std::string> stored, bool withPrompt)
    {
        UserAuthDelegate::InteractivePassword prompt;
        if (withPrompt) {
            prompt = [this](UserAuthDelegate::PasswordAnswer answer) {
                if (answers.empty()) {
                    prompts.push_back(std::move(answer));
                    return;
                }
                // Scripted answers are used up from the front, one per prompt; the text "<cancel>"
                // stands for a user who closes the prompt.
                std::string text = answers.front();
                answers.erase(answers.begin());
                answer(text == "<cancel>" ? std::nullopt : std::optional<std::string>(text));
            };
        }
        delegate = std::make_unique<UserAuthDelegate>(
            "ann", std::move(stored), keys, prompt, [this](Methods methods) { exhausted.push_back(methods); },
            [this] { ++rejections; });
    }

    // "key 0", "password: x", "keyboard: x", "waiting", or the error's text.
    std::string next(Methods methods)
    {
        SSHPromise<std::optional<Offer>> promise(inlineExecutor());
        delegate->nextAuthenticationType(methods, promise);
        return describe(promise);
    }

    std::string describe(const SSHPromise<std::optional<Offer>>& promise)
    {
        // Stays as it is when the promise has no result yet, which is how an unanswered prompt
        // shows.
        std::string text = "waiting";
        promise.future().whenComplete([&](const SSHResult<std::optional<Offer>>& result) {
            if (!result.hasValue()) {
                try {
                    std::rethrow_exception(result.error());
                } catch (const std::exception& e) {
                    text = e.what();
                }
                return;
            }
            if (!result.value()) {
                text = "no offer";
                return;
            }
            EXPECT_EQ(result.value()->username, "ann");
            const auto& offer = result.value()->offer;
            if (auto* key = std::get_if<Offer::PrivateKey>(&offer)) {
                // Names the key by its position in keys, so the order of offers can be checked
                // although the keys are freshly generated.
                for (std::size_t i = 0; i < keys.size(); ++i)
                    if (keys[i].publicKey() == key->publicKey) text = "key " + std::to_string(i);
            } else if (auto* password = std::get_if<Offer::Password>(&offer)) {
                text = "password: " + password->password;
            } else if (auto* keyboard = std::get_if<Offer::KeyboardInteractive>(&offer)) {
                text = "keyboard: " + keyboard->password.password;
            }
        });
        return text;
    }
};

// The full sentence expected when the delegate gives up; offered must list the methods in the
// order describeAuthMethods prints them.
std::string noUsableMethod(const std::string& offered)
{
    return "Couldn't sign in: none of the sign-in methods the server accepts could be used. (" + offered + ")";
}

} // namespace

TEST(UserAuthDelegate, keysThenTheStoredPasswordThenPrompts)
{
    Harness h;
    h.keys = {newKey(), newKey()};
    h.answers = {"typed 1", "typed 2"};
    h.make("stored", true);
    const std::vector<std::string> expected {"key 0", "key 1", "password: stored", "password: typed 1",
                                             "password: typed 2"};
    for (const auto& offer : expected) EXPECT_EQ(h.next(keysAndPasswords), offer);
    // Five calls so far: the fourth reports the stored password as refused and the fifth reports
    // "typed 1". The two refused keys do not count.
    EXPECT_EQ(h.rejections, 2) << "reported on each call after a refused password";
    EXPECT_EQ(h.delegate->passwordAttempts(), 3);

    // The sixth call reports "typed 2" as refused and gives up. The scripted answers are used up
    // too, so another prompt would have given "waiting" instead of this error.
    EXPECT_EQ(h.next(keysAndPasswords), noUsableMethod("password, publickey"));
    EXPECT_EQ(h.rejections, 3);
    ASSERT_EQ(h.exhausted.size(), 1u);
    EXPECT_EQ(h.exhausted[0], keysAndPasswords);
}

TEST(UserAuthDelegate, attemptLimitsPerMethod)
{
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        std::vector<Methods> rounds;
        std::vector<std::string> offers; // the last one is what the last round gives
    };
    const auto password = Methods::password();
    const auto keyboard = Methods::keyboardInteractive();
    const std::vector<Case> cases {
        {"three typed passwords, no more", std::nullopt, {password, password, password, password},
         {"password: t1", "password: t2", "password: t3", noUsableMethod("password")}},
        {"a stored password and two typed ones", "s", {password, password, password, password},
         {"password: s", "password: t1", "password: t2", noUsableMethod("password")}},
        {"keyboard-interactive has its own three", "s", {password, keyboard, keyboard, keyboard, keyboard},
         {"password: s", "keyboard: s", "keyboard: t1", "keyboard: t2", noUsableMethod("keyboard-interactive")}},
        {"nothing to offer at all", std::nullopt, {Methods::all()},
         {noUsableMethod("password, publickey, hostbased, keyboard-interactive")}},
        {"a server list of unknown names only", "s", {password, Methods {}}, {"password: s", noUsableMethod("\u2014")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // One answer more than the limit allows, so a fourth prompt would show up as "t4" in place
        // of the expected error.
        h.answers = {"t1", "t2", "t3", "t4"};
        // The prompt is left out by matching the case's name, so renaming that case changes what
        // it tests.
        h.make(c.stored, c.name != "nothing to offer at all");
        for (std::size_t i = 0; i < c.rounds.size(); ++i) EXPECT_EQ(h.next(c.rounds[i]), c.offers[i]) << "round " << i;
        // Every case ends in its last round, and giving up is reported just once.
        EXPECT_EQ(h.exhausted.size(), 1u);
    }
}

TEST(UserAuthDelegate, keysWaitForAListThatNamesThem)
{
    Harness h;
    h.keys = {newKey()};
    h.make("s", false);
    // The key is passed over while the list lacks publickey, but not lost: the next round names it
    // and gets it.
    EXPECT_EQ(h.next(Methods::password()), "password: s");
    EXPECT_EQ(h.next(Methods::publicKey()), "key 0");
    EXPECT_EQ(h.next(Methods::publicKey()), noUsableMethod("publickey"));
    // One password was refused, yet both later calls report it, even the one that follows the
    // refused key.
    EXPECT_EQ(h.rejections, 2) << "every call after the refused password reports it";
}

TEST(UserAuthDelegate, aCancelledOrEmptyPromptEndsTheAttemptAtOnce)
{
    for (const std::string answer : {"<cancel>", ""}) {
        SCOPED_TRACE(answer);
        Harness h;
        h.answers = {answer};
        h.make(std::nullopt, true);
        EXPECT_EQ(h.next(Methods::password()), noUsableMethod("password"));
        // The prompt counts as an attempt although nothing was offered, and with no offer there is
        // no rejection to report.
        EXPECT_EQ(h.delegate->passwordAttempts(), 1);
        EXPECT_EQ(h.exhausted.size(), 1u);
        EXPECT_EQ(h.rejections, 0);
    }
}

TEST(UserAuthDelegate, aPromptAnsweredLaterOnAnotherThread)
{
    Harness h;
    h.make(std::nullopt, true);
    SSHPromise<std::optional<Offer>> promise(inlineExecutor());
    h.delegate->nextAuthenticationType(Methods::password(), promise);
    EXPECT_FALSE(promise.isCompleted()) << "the offer waits for the user";
    ASSERT_EQ(h.prompts.size(), 1u);
    EXPECT_FALSE(h.delegate->lastOfferedTypedPassword());

    // The answer is copied into the thread, and join makes sure it has been given before the
    // promise is looked at.
    std::thread([answer = h.prompts[0]] { answer(std::string("from the dialog")); }).join();
    EXPECT_EQ(h.describe(promise), "password: from the dialog");
    EXPECT_EQ(h.delegate->lastOfferedTypedPassword(), "from the dialog") << "kept until the server answers";

    // From here on prompts are answered at once, so next can return the second offer directly.
    h.answers = {"second"};
    EXPECT_EQ(h.next(Methods::password()), "password: second") << "the first was refused";
    EXPECT_EQ(h.delegate->lastOfferedTypedPassword(), "second");
    h.delegate = nullptr; // a late answer never touches a delegate that is gone
}

// Goes through a key, the stored password and a typed one in turn; only the last may show up in
// lastOfferedTypedPassword.
TEST(UserAuthDelegate, onlyATypedPasswordAwaitsTheVerdict)
{
    Harness h;
    h.keys = {newKey()};
    h.answers = {"typed"};
    h.make("stored", true);
    EXPECT_EQ(h.next(keysAndPasswords), "key 0");
    EXPECT_FALSE(h.delegate->lastOfferedTypedPassword());
    EXPECT_EQ(h.next(keysAndPasswords), "password: stored");
    EXPECT_FALSE(h.delegate->lastOfferedTypedPassword()) << "a stored password is never cached again";
    EXPECT_EQ(h.next(keysAndPasswords), "password: typed");
    EXPECT_EQ(h.delegate->lastOfferedTypedPassword(), "typed");
}

TEST(ConnectionFailureMessages, describeAuthMethods)
{
    EXPECT_EQ(describeAuthMethods(Methods {}), "\u2014");
    EXPECT_EQ(describeAuthMethods(Methods::all()), "password, publickey, hostbased, keyboard-interactive");
    // The order is fixed by the function, not by how the set was built: keyboard-interactive is
    // added first here but printed last.
    EXPECT_EQ(describeAuthMethods(Methods::keyboardInteractive() | Methods::publicKey()), "publickey, keyboard-interactive");
}

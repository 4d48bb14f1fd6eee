// The sentence a user reads when signing in fails, from real servers: the
// error that ends the attempt, told through the attempt's first recorded one.
#include "SSH/AESCTRTransportProtection.h"
#include "SSH/ConnectionFailureMessages.h"
#include "SSH/HandshakeErrorBox.h"
#include "SSH/HostKeyStore.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/SSHAuthError.h"
#include "SSH/UserAuthDelegate.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "StateMachineClient.h"
#include "support/DropbearFixture.h"
#include "support/SshKeyPair.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// The inputs of one sign-in. The defaults describe a client that accepts new host keys and offers
// the bundled ciphers, so a case changes only what it is about.
struct Attempt {
    std::string host;
    int port = 0;
    std::string user;
    std::optional<std::string> password;
    std::vector<wiressh::WireSSHPrivateKey> keys;
    wiressh::WireSSHTransportProtectionSchemes schemes = wiressh::Constants::bundledTransportProtectionSchemes();
    // Not owned, and it must be set before failureSentence runs, because that function
    // dereferences it. The base lambda in the test below does so.
    HostKeyStore* store = nullptr;
    bool trustNewKeys = true;
};

// Runs one sign-in to its end and returns the sentence for its failure.
std::string failureSentence(const Attempt& attempt)
{
    // The asker is shared by all delegates, not held by one, so it is installed anew for each
    // attempt. The trust flag is captured by value, and the answer is given at once, without a
    // dialog.
    VorelHostKeyDelegate::setAsker([trust = attempt.trustNewKeys](const HostKeyQuestion&, std::function<void(bool)> answer) {
        answer(trust);
    });
    // Shared between this function and the two callbacks below, which keep it alive for as long as
    // the auth delegate holds them.
    auto box = std::make_shared<HandshakeErrorBox>();
    auto userAuth = std::make_shared<UserAuthDelegate>(
        attempt.user, attempt.password, attempt.keys, nullptr,
        [box](wiressh::WireSSHAvailableUserAuthenticationMethods methods) {
            // Recorded while sign-in is still under way. The error that ends the connection
            // afterwards may say less, and the box keeps the earlier one.
            box->record(std::make_exception_ptr(SSHAuthError::noUsableMethod(describeAuthMethods(methods))));
        },
        [box] { box->record(std::make_exception_ptr(SSHAuthError::credentialRejected())); });
    auto hostKeys = std::make_shared<VorelHostKeyDelegate>(attempt.host, attempt.port, *attempt.store);
    StateMachineClient client(attempt.host, attempt.port,
                              wiressh::SSHClientConfiguration(userAuth, hostKeys, nullptr, attempt.schemes));
    const bool signedIn = client.runUntil([&] { return client.authenticated(); });
    // Removed before the returns below, so neither outcome leaves this attempt's asker installed
    // for the next.
    VorelHostKeyDelegate::setAsker(nullptr);
    // Success and an end without an error come back as plain strings, so the table can compare
    // every outcome as a sentence and a surprise shows up readably in the failure output.
    if (signedIn) return "signed in";
    if (!client.failure()) return "ended without an error";
    return connectFailureMessage(client.failure(), *box);
}

} // namespace

TEST(FailureSentencesAgainstServers, oneSentencePerCause)
{
    SshdOptions sshdOptions;
    sshdOptions.password = "the password";
    // One host key type only, so the key the server presents is known and its fingerprint can be
    // built into the expected changed-key sentence.
    sshdOptions.hostKeyTypes = {"ed25519"};
    SshdFixture sshd(sshdOptions);
    SshdOptions keysOnly;
    // Public key is the only accepted method, which is why the expected sentence ends in
    // "(publickey)".
    keysOnly.config = {"AuthenticationMethods publickey"};
    keysOnly.hostKeyTypes = {"ed25519"};
    SshdFixture keyServer(keysOnly);
    SshdOptions ctrOnly;
    // The attempts keep the bundled schemes, so a server limited to this cipher should leave
    // nothing to agree on.
    ctrOnly.config = {"Ciphers aes128-ctr"};
    SshdFixture ctrServer(ctrOnly);

    HostKeyStore store(makeTempDir("hosts") + "/known_hosts");
    // The shared store learns the server's key in the first case, which accepts it. The
    // untrusted-key case needs a store without that entry, or no question would be asked.
    HostKeyStore emptyStore(makeTempDir("hosts") + "/known_hosts");
    HostKeyStore changedStore(makeTempDir("hosts") + "/known_hosts");
    const SshKeyPair stranger = SshKeyPair::generate(makeTempDir("keys"), "ed25519");
    // Filed under the same host and port as the real server, so the lookup finds an entry with
    // different text and reports a changed key, not a first use.
    changedStore.remember(sshd.host(), sshd.port(), stranger.publicLine); // someone else's key on record

    // Starts an attempt against the given server with the shared store and no credentials; the
    // cases add a password or key where they need one.
    auto base = [&](const auto& server) {
        Attempt attempt;
        attempt.host = server.host();
        attempt.port = server.port();
        attempt.user = sshd.userName();
        attempt.store = &store;
        return attempt;
    };
    // Stops before the closing bracket, because the library may add details after the error's
    // name. The case using it sets prefixOnly.
    const std::string gcmOnlyMismatch =
        "Couldn't agree on encryption settings with the server — it may only offer algorithms Vorel doesn't support "
        "yet. (WireSSHError.keyExchangeNegotiationFailure";

    struct Case {
        std::string name;
        Attempt attempt;
        std::string sentence;
        bool prefixOnly = false;
    };
    std::vector<Case> cases;
    {
        Attempt a = base(sshd);
        a.password = "the password";
        cases.push_back({"the right password", a, "signed in"});
    }
    {
        Attempt a = base(sshd);
        a.password = "not the password";
        cases.push_back({"a wrong password", a, "The server didn't accept the password or key."});
    }
    {
        Attempt a = base(keyServer);
        // The generated key was never given to the server. Its public half also serves above as
        // the wrong host key on record.
        a.keys = {parseOpenSSHPrivateKey(readTextFile(stranger.privatePath))};
        cases.push_back({"a key the server does not know",
                         a, "Couldn't sign in: none of the sign-in methods the server accepts could be used. (publickey)"});
    }
    {
        Attempt a = base(sshd);
        a.trustNewKeys = false;
        a.store = &emptyStore;
        cases.push_back({"a host key the user does not trust", a, "Host key was not trusted — connection cancelled."});
    }
    {
        Attempt a = base(sshd);
        a.store = &changedStore;
        // Refusing a changed key gives the longer HOST KEY CHANGED text, while refusing a new one
        // gives the short "not trusted" sentence.
        a.trustNewKeys = false;
        cases.push_back({"a changed host key the user does not accept", a,
                         "HOST KEY CHANGED for 127.0.0.1. The server's identity is different from last time ("
                             + hostKeyFingerprint(sshd.hostKeyLine("ed25519"))
                             + "). This could be a man-in-the-middle attack — connection refused. If you know the "
                               "server was legitimately rebuilt, remove it from known_hosts and reconnect."});
    }
    {
        Attempt a = base(ctrServer);
        cases.push_back({"no cipher in common", a, gcmOnlyMismatch, true});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sentence = failureSentence(c.attempt);
        if (c.prefixOnly)
            EXPECT_TRUE(sentence.starts_with(c.sentence)) << sentence;
        else
            EXPECT_EQ(sentence, c.sentence);
    }
}

// A peer that answers UNIMPLEMENTED: dropbear takes no extended data from a
// client. The connection ends, and the user reads the sentence for it.
TEST(FailureSentencesAgainstServers, aPeerThatAnswersUnimplemented)
{
    DropbearFixture dropbear;
    const auto key = dropbear.generateUserKey("ed25519");
    HostKeyStore store(makeTempDir("hosts") + "/known_hosts");
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    auto userAuth = std::make_shared<UserAuthDelegate>(
        dropbear.userName(), std::nullopt,
        std::vector<wiressh::WireSSHPrivateKey> {parseOpenSSHPrivateKey(readTextFile(key.privatePath))}, nullptr,
        nullptr, nullptr);
    // Starts from the bundled schemes and adds the legacy ones at the end, so the bundled ones
    // keep their place at the front of the list.
    auto schemes = wiressh::Constants::bundledTransportProtectionSchemes();
    schemes.insert(schemes.end(), legacyTransportProtections().begin(), legacyTransportProtections().end());
    StateMachineClient client(dropbear.host(), dropbear.port(),
                              wiressh::SSHClientConfiguration(
                                  userAuth, std::make_shared<VorelHostKeyDelegate>(dropbear.host(), dropbear.port(), store),
                                  nullptr, schemes));
    // Sign-in has to succeed first: the message sent below is meant to reach a server past
    // authentication. The server's log is added to the failure text.
    ASSERT_TRUE(client.runUntil([&] { return client.authenticated(); })) << client.failureText() << dropbear.log();

    client.send(wiressh::SSHMessage::ChannelExtendedDataMessage {0, 1, net::ByteBuffer::fromString("x")});
    // The predicate can't become true, so the run goes on until the connection ends or the ten
    // seconds are over. The ASSERT on failure() below tells these two apart.
    EXPECT_FALSE(client.runUntil([] { return false; }, std::chrono::seconds(10)));
    VorelHostKeyDelegate::setAsker(nullptr);
    ASSERT_TRUE(client.failure()) << "the run ended without an error" << dropbear.log();
    // An empty box, because this test records nothing: the sentence must come from the client's
    // own error.
    const std::string sentence = connectFailureMessage(client.failure(), HandshakeErrorBox());
    // The sequence number depends on how many packets went before, so only the text up to it is
    // fixed, and the closing bracket is checked separately.
    EXPECT_TRUE(sentence.starts_with("The server asked for something Vorel doesn't implement. "
                                     "(WireSSHError.remotePeerDoesNotSupportMessage: Sequence Number: "))
        << sentence;
    EXPECT_TRUE(sentence.ends_with(")")) << sentence;
}

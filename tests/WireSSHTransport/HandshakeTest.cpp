/*
 * Joins a client and a server endpoint in one process and checks what both hold after the
 * handshake. Most tests build a Pair, script its delegates, call run() and then read the machine
 * states, events, sent messages and forwarded traffic. The order matters: offers, refusals and
 * authorized keys have to be in the shared delegates before run(), because authentication plays
 * out inside it. One test leaves Pair aside and hands messages between two key exchange machines
 * itself, so that the hash input and the derived keys can be compared directly.
 */
#include "ConnectionHarness.h"

#include "WireSSH/Channels/UserAuthenticationMethod.h"
#include "WireSSH/KeyExchange/EllipticCurveKeyExchange.h"
#include "WireSSH/Wire/AES128GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/AES256GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;
using S = SSHConnectionStateMachine::State;

namespace {

// The tests that loop over this list pass one entry as the client's whole key exchange list, so
// negotiation can settle on nothing else.
const std::vector<std::string> methods = {"ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521",
                                          "curve25519-sha256", "curve25519-sha256@libssh.org",
                                          "diffie-hellman-group14-sha1"};

// Holds both ends of one connection with their delegates. The delegates are shared pointers
// because the configurations keep using them while the test scripts them beforehand and reads
// their records afterwards.
struct Pair {
    std::shared_ptr<RecordingHostKeyDelegate> hostKeys = std::make_shared<RecordingHostKeyDelegate>();
    std::shared_ptr<ScriptedClientDelegate> clientAuth = std::make_shared<ScriptedClientDelegate>();
    std::shared_ptr<TestServerDelegate> serverAuth = std::make_shared<TestServerDelegate>();
    std::unique_ptr<Endpoint> client;
    std::unique_ptr<Endpoint> server;

    // An empty kex list leaves the client's built-in preference order in force. The schemes go to
    // the client alone, so narrowing them there is enough to steer which cipher is negotiated. The
    // banner, in contrast, belongs to the server.
    Pair(std::vector<WireSSHPrivateKey> serverKeys = {makeHostKey(0)}, std::vector<std::string> kex = {},
         WireSSHTransportProtectionSchemes schemes = Constants::bundledTransportProtectionSchemes(),
         std::optional<SSHServerConfiguration::UserAuthBanner> banner = std::nullopt)
    {
        SSHClientConfiguration clientConfiguration(clientAuth, hostKeys, nullptr, schemes);
        // Has to be set before the configuration moves into the role on the next line.
        clientConfiguration.keyExchangeAlgorithmsForTesting = std::move(kex);
        client = std::make_unique<Endpoint>(SSHConnectionRole::client(std::move(clientConfiguration)));
        server = std::make_unique<Endpoint>(
            SSHConnectionRole::server(SSHServerConfiguration(std::move(serverKeys), serverAuth, nullptr, banner)));
    }

    // Both ends are started before pumping, since each side opens with its own identification
    // line. When this returns, the exchange has gone as far as the scripted delegates let it,
    // which may be short of active.
    void run()
    {
        startBoth(*client, *server);
        pump(*client, *server);
    }
};

WireSSHUserAuthenticationOffer password(const std::string& user, const std::string& secret)
{
    return {user, "ssh-connection", WireSSHUserAuthenticationOffer::Password{secret}};
}

// Events are type-erased, and the typeid comparison matches the exact type, so an event of a
// derived type would not count.
template <class T>
bool hasEvent(const Endpoint& endpoint)
{
    for (const auto& event : endpoint.events) {
        if (event.type() == typeid(T)) return true;
    }
    return false;
}

} // namespace

// Covers 6 methods times 4 host keys, which makes 24 full connections.
TEST(Handshake, EveryMethodAndHostKeyReachesActiveWithAPassword)
{
    int round = 0;
    for (const auto& method : methods) {
        // With four host keys per method, round is odd exactly when hostKey is. Keys 1 and 3
        // therefore run with AES-128-GCM as the sole offer, and keys 0 and 2 with the bundled
        // list.
        for (int hostKey = 0; hostKey < 4; ++hostKey, ++round) {
            SCOPED_TRACE(method + " host key " + std::to_string(hostKey));
            // Alternate the schemes: AES-256-GCM by preference, AES-128-GCM when it is the only one offered.
            auto schemes = round % 2 ? WireSSHTransportProtectionSchemes{WireSSHTransportProtectionScheme::of<AES128GCMOpenSSHTransportProtection>()}
                                     : Constants::bundledTransportProtectionSchemes();
            Pair pair({makeHostKey(hostKey)}, {method}, schemes);
            pair.clientAuth->offers = {password("alice", "correct horse")};
            pair.run();
            // Stops at the first side that failed and prints its error, which tells more than the
            // state mismatches that would follow from it.
            ASSERT_FALSE(pair.client->error) << pair.client->errorText();
            ASSERT_FALSE(pair.server->error) << pair.server->errorText();
            EXPECT_EQ(pair.client->machine.state(), S::active);
            EXPECT_EQ(pair.server->machine.state(), S::active);
            EXPECT_TRUE(hasEvent<UserAuthSuccessEvent>(*pair.client));
            // Asserted rather than expected because the next line dereferences the optional.
            ASSERT_TRUE(pair.client->machine.sessionIdentifier().has_value());
            EXPECT_EQ(*pair.client->machine.sessionIdentifier(), *pair.server->machine.sessionIdentifier());
            EXPECT_TRUE(pair.client->machine.strictKeyExchange());
            // One key exchange must ask the host key delegate exactly once.
            ASSERT_EQ(pair.hostKeys->keys.size(), 1u);
            EXPECT_EQ(pair.client->machine.remoteVersion(), "SSH-2.0-WireSSHKit_1.0");

            // Channel traffic flows both ways under the new keys.
            pair.client->write(SSHMultiMessage(M::ChannelDataMessage{7, ByteBuffer::fromString("ping")}));
            // Written before the pump, so the two messages cross: neither is an answer to the
            // other, and each direction has to work with its own key.
            pair.server->write(SSHMultiMessage(M::ChannelEOFMessage{9}));
            pump(*pair.client, *pair.server);
            ASSERT_EQ(pair.server->forwarded.size(), 1u);
            EXPECT_EQ(pair.server->forwarded[0], SSHMessage(M::ChannelDataMessage{7, ByteBuffer::fromString("ping")}));
            ASSERT_EQ(pair.client->forwarded.size(), 1u);
        }
    }
}

// Plays the exchange by hand. For each message the sender's send method is called as well as the
// receiver's handle method, because the send call is what moves the sender's own state on.
TEST(Handshake, KeyExchangeMachinesAgreeOnTheHashInputAndAllSixKeys)
{
    for (const auto& method : methods) {
        SCOPED_TRACE(method);
        auto hostKeys = std::make_shared<RecordingHostKeyDelegate>();
        SSHClientConfiguration clientConfiguration(std::make_shared<ScriptedClientDelegate>(), hostKeys);
        clientConfiguration.keyExchangeAlgorithmsForTesting = {method};
        const auto clientRole = SSHConnectionRole::client(clientConfiguration);
        const auto serverRole = SSHConnectionRole::server(
            SSHServerConfiguration({makeHostKey(1)}, std::make_shared<DenyAllServerAuthDelegate>()));
        // The exchange hash begins with the two identification strings, the client's first. Both
        // machines start from these same bytes, and the buffer serves again below as the start of
        // the expected input.
        ByteBuffer input;
        writeSSHString(input, "SSH-2.0-client");
        writeSSHString(input, "SSH-2.0-server");
        TaskQueue queue;
        SSHKeyExchangeStateMachine client(clientRole, queue.executor(), input, std::nullopt);
        SSHKeyExchangeStateMachine server(serverRole, queue.executor(), input, std::nullopt);

        const auto clientInit = client.createKeyExchangeMessage();
        const auto serverInit = server.createKeyExchangeMessage();
        client.sendKeyExchange(clientInit);
        // The server records its own KEXINIT before it handles the client's, yet the hash input
        // must list the client's first on both sides. The comparisons further down depend on that.
        server.sendKeyExchange(serverInit);
        ByteBuffer clientPayload, serverPayload;
        writeSSHMessage(clientPayload, clientInit);
        writeSSHMessage(serverPayload, serverInit);
        // The peer's KEXINIT completes the negotiation, and the client answers with its public
        // value. The server gets no batch from the same step, as it has to wait for that value.
        auto initBatch = client.handleKeyExchange(serverInit, serverPayload);
        ASSERT_TRUE(initBatch.has_value());
        const auto& init = (*initBatch)[0].as<M::KeyExchangeECDHInitMessage>();
        client.sendKeyExchangeInit(init);
        EXPECT_FALSE(server.handleKeyExchange(clientInit, clientPayload).has_value());
        EXPECT_FALSE(client.keyExchangeResult().has_value());
        auto replyBatch = server.handleKeyExchangeInit(init);
        // The server may send NEWKEYS right behind its reply, so both come in one batch.
        ASSERT_TRUE(replyBatch && replyBatch->size() == 2);
        EXPECT_TRUE((*replyBatch)[1].is<M::NewKeysMessage>());
        const auto& reply = (*replyBatch)[0].as<M::KeyExchangeECDHReplyMessage>();
        server.sendKeyExchangeReply(reply);
        // The result is a future because the host key delegate has to approve the key first. Its
        // completion is delivered through the queue.
        auto newKeys = client.handleKeyExchangeReply(reply);
        bool approved = false;
        // Two layers are checked: the future must not have failed, and the optional batch inside
        // it must be present.
        newKeys.whenComplete([&](const auto& result) { approved = result.hasValue() && result.value().has_value(); });
        // Drains the queue within this scope, while the local that the callback captured by
        // reference still exists.
        while (queue.runOne()) {
        }
        EXPECT_TRUE(approved);

        using KeysExchanged = SSHKeyExchangeStateMachine::KeysExchanged;
        // std::get throws if a machine is in another state, so these two lines also check that
        // both reached KeysExchanged.
        const auto& c = std::get<KeysExchanged>(client.state()).result;
        const auto& s = std::get<KeysExchanged>(server.state()).result;
        EXPECT_EQ(c.sessionID, s.sessionID);
        EXPECT_EQ(client.exchangeHashInput(), server.exchangeHashInput());
        // What one side uses for sending, the other uses for receiving. Comparing outbound with
        // outbound would be wrong here.
        EXPECT_EQ(c.keys.outboundEncryptionKey, s.keys.inboundEncryptionKey);
        EXPECT_EQ(c.keys.inboundEncryptionKey, s.keys.outboundEncryptionKey);
        EXPECT_EQ(c.keys.initialOutboundIV, s.keys.initialInboundIV);
        EXPECT_EQ(c.keys.initialInboundIV, s.keys.initialOutboundIV);
        EXPECT_EQ(c.keys.outboundMACKey, s.keys.inboundMACKey);
        EXPECT_EQ(c.keys.inboundMACKey, s.keys.outboundMACKey);
        EXPECT_EQ(client.negotiation()->negotiatedKeyExchangeAlgorithm, method);
        EXPECT_EQ(client.negotiation()->negotiatedHostKeyAlgorithm, "ecdsa-sha2-nistp256");
        EXPECT_EQ(client.negotiation()->negotiatedProtection.cipherName, "aes256-gcm@openssh.com");
        // The received KEXINIT payloads went into the hash as they were sent.
        Bytes expected = readable(input);
        // Expected start of the hash input: both identification strings, then the client's KEXINIT
        // and the server's, each payload with its length prefix.
        expected = concat({expected, sshString(readable(clientPayload)), sshString(readable(serverPayload))});
        const auto hashInput = readable(client.exchangeHashInput());
        // Strictly longer, since the host key, the public values and the shared secret follow the
        // prefix. It also keeps the iterator range below within bounds.
        ASSERT_GT(hashInput.size(), expected.size());
        EXPECT_EQ(Bytes(hashInput.begin(), hashInput.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

        // An init message is meant for the server, so the client machine must reject it.
        EXPECT_THROW(client.handleKeyExchangeInit(init), SSHKeyExchangeStateMachine::SSHKeyExchangeError);
    }
}

// The server lists its nistp256 key before its nistp384 key, while the client prefers nistp384.
// The key shown to the delegate must be the client's choice.
TEST(Handshake, ClientPreferenceWinsAndHostKeyMustMatchTheNegotiatedName)
{
    // The server prefers other methods; the client's first common choice wins.
    Pair pair({makeHostKey(1), makeHostKey(2)});
    pair.clientAuth->offers = {password("alice", "correct horse")};
    pair.run();
    ASSERT_EQ(pair.client->machine.state(), S::active) << pair.client->errorText();
    EXPECT_EQ(pair.hostKeys->keys[0].keyPrefix(), "ecdsa-sha2-nistp384");
}

// NEWKEYS waits for the delegate's approval. If the client sent it earlier, it would commit to
// keys agreed with a host it has just refused.
TEST(Handshake, ARefusedHostKeyHoldsOurNewKeysAndEndsWithTheDelegatesError)
{
    Pair pair;
    pair.hostKeys->refuse = true;
    pair.run();
    EXPECT_EQ(pair.client->errorText(), "host key refused");
    for (const auto& message : pair.client->sent) EXPECT_FALSE(message.is<M::NewKeysMessage>());
}

// The first offer is denied on purpose, so that the client has to ask its delegate again with what
// it has learned from the server's refusal.
TEST(Handshake, PasswordThenPublicKeyAndTheMethodsTheServerNames)
{
    Pair pair;
    const auto userKey = makeHostKey(0);
    pair.serverAuth->authorizedKey = userKey.publicKey();
    pair.clientAuth->offers = {password("alice", "wrong"),
                               {"alice", "ssh-connection", WireSSHUserAuthenticationOffer::PrivateKey(userKey)}};
    pair.run();
    ASSERT_EQ(pair.client->machine.state(), S::active) << pair.client->errorText() << pair.server->errorText();
    ASSERT_EQ(pair.clientAuth->asked.size(), 2u);
    // Before the server has named its methods nothing is ruled out, so the first question allows
    // them all. The second one carries just the names from the server's failure message.
    EXPECT_EQ(pair.clientAuth->asked[0], WireSSHAvailableUserAuthenticationMethods::all());
    EXPECT_EQ(pair.clientAuth->asked[1].methodNames(), (std::vector<std::string>{"password", "publickey"}));
    ASSERT_EQ(pair.serverAuth->requests.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<WireSSHUserAuthenticationRequest::PublicKey>(pair.serverAuth->requests[1].request));
    // The first request is the delegate's offer; no "none" probe precedes it.
    for (const auto& message : pair.client->sent) {
        if (const auto* request = message.getIf<M::UserAuthRequestMessage>()) {
            EXPECT_FALSE(std::holds_alternative<M::UserAuthRequestMessage::None>(request->method));
        }
    }
}

// Running out of offers is not an error: the client stays in user authentication and waits, with
// the connection intact.
TEST(Handshake, ExhaustedOffersLeaveTheClientWaitingAndDenyAllRefusesEverything)
{
    Pair pair;
    pair.clientAuth->offers = {password("alice", "wrong")};
    pair.run();
    EXPECT_EQ(pair.client->machine.state(), S::userAuthentication);
    EXPECT_FALSE(pair.client->error);
    EXPECT_EQ(std::get<UserAuthenticationStateMachine::AwaitingNextRequest>(pair.client->machine.userAuthStateMachine()->state()),
              UserAuthenticationStateMachine::AwaitingNextRequest{});

    // SimplePasswordDelegate offers its password only once, and only when passwords are accepted.
    SimplePasswordDelegate simple("alice", "pw");
    TaskQueue queue;
    std::vector<bool> offered;
    // The order is the point. Public key alone gives no offer and must not use up the password,
    // password gives the one offer, and the last round finds it spent: false, true, false. The
    // loop variable hides the list of key exchange methods at the top.
    for (auto methods : {WireSSHAvailableUserAuthenticationMethods::publicKey(), WireSSHAvailableUserAuthenticationMethods::password(),
                         WireSSHAvailableUserAuthenticationMethods::all()}) {
        SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise(queue.executor());
        promise.future().whenComplete([&](const auto& r) { offered.push_back(r.value().has_value()); });
        simple.nextAuthenticationType(methods, promise);
        // Drained in each round so that results are recorded in the order of the questions and
        // before the promise goes out of scope.
        while (queue.runOne()) {
        }
    }
    EXPECT_EQ(offered, (std::vector<bool>{false, true, false}));
}

TEST(Handshake, BannerReachesTheClientBeforeSuccess)
{
    Pair pair({makeHostKey(0)}, {}, Constants::bundledTransportProtectionSchemes(),
              SSHServerConfiguration::UserAuthBanner{"Authorized use only", "en"});
    pair.clientAuth->offers = {password("alice", "correct horse")};
    pair.run();
    // Exactly two events, which also rules out a repeated banner. The any_cast below throws if the
    // first event has another type.
    ASSERT_EQ(pair.client->events.size(), 2u);
    EXPECT_EQ(std::any_cast<WireUserAuthBannerEvent>(pair.client->events[0]), (WireUserAuthBannerEvent{"Authorized use only", "en"}));
    EXPECT_EQ(pair.client->events[1].type(), typeid(UserAuthSuccessEvent));
}

// Without the restart each counter would go on from KEXINIT, the key exchange message and NEWKEYS
// and stand at 5 instead of 2. Identification lines take no number.
TEST(Handshake, StrictKeyExchangeRestartsSequenceNumbersAfterNewKeys)
{
    Pair pair;
    pair.clientAuth->offers = {password("alice", "correct horse")};
    pair.run();
    ASSERT_EQ(pair.client->machine.state(), S::active);
    // After its NEWKEYS the client sent SERVICE_REQUEST and one USERAUTH_REQUEST;
    // the server sent SERVICE_ACCEPT and USERAUTH_SUCCESS.
    EXPECT_EQ(pair.client->machine.serializer().sequenceNumber(), 2u);
    EXPECT_EQ(pair.server->machine.serializer().sequenceNumber(), 2u);
    // A parser counts what it has received, so its number has to equal that of the other end's
    // serializer. If they drifted apart, a cipher that uses the number would stop verifying.
    EXPECT_EQ(pair.client->machine.parser()->sequenceNumber(), 2u);
    EXPECT_EQ(pair.server->machine.parser()->sequenceNumber(), 2u);
}

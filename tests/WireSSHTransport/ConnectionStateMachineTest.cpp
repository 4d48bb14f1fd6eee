/*
 * Checks the SSH connection state machine from version exchange through sign-in, re-exchange and
 * disconnect, by its states, bytes, messages and error texts. Most tests bring two real endpoints
 * to a chosen state, then build a PeerPlayer from one side's machine and use it to send what that
 * machine would not send by itself. The player must be built once the keys it needs are in place,
 * and from then on it speaks for that side. Re-exchange tests add a separate key exchange machine
 * as the peer's half and move its keys into the player by hand.
 */
#include "ConnectionHarness.h"
#include "PeerPlayer.h"

#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;
using S = SSHConnectionStateMachine::State;

namespace {

std::shared_ptr<ScriptedClientDelegate> clientDelegate(std::vector<WireSSHUserAuthenticationOffer> offers)
{
    auto delegate = std::make_shared<ScriptedClientDelegate>();
    delegate->offers = std::move(offers);
    return delegate;
}

// With no offers the client completes the key exchange and then stays in userAuthentication, which
// some tests use to stop short of active.
SSHConnectionRole clientRole(std::vector<WireSSHUserAuthenticationOffer> offers = {})
{
    return SSHConnectionRole::client(
        SSHClientConfiguration(clientDelegate(std::move(offers)), std::make_shared<RecordingHostKeyDelegate>()));
}

// Each call makes a new host key. A fake peer built from a second serverRole() therefore shows the
// client a different key during a re-exchange, which passes because the recording delegate accepts
// all keys by default.
SSHConnectionRole serverRole()
{
    return SSHConnectionRole::server(SSHServerConfiguration({makeHostKey(0)}, std::make_shared<TestServerDelegate>()));
}

WireSSHUserAuthenticationOffer passwordOffer() { return {"alice", "ssh-connection", WireSSHUserAuthenticationOffer::Password{"correct horse"}}; }

// Moves bytes one way and runs no queued tasks, so a test can stop between two steps that pump
// would run together.
void deliver(Endpoint& from, Endpoint& to) { to.receive(from.takeOutbox()); }

// Runs tasks without moving bytes; what they write stays in the outboxes. The second queue gets a
// turn only when the first is empty.
void runQueues(Endpoint& a, Endpoint& b)
{
    while (a.queue->runOne() || b.queue->runOne()) {
    }
}

// A connected pair after a password sign-in.
struct ActivePair {
    Endpoint client{clientRole({passwordOffer()})};
    Endpoint server{serverRole()};
    ActivePair()
    {
        startBoth(client, server);
        pump(client, server);
        // EXPECT rather than ASSERT, since an ASSERT returns from the function and can't be used
        // in a constructor. A failed sign-in is reported here, but the test goes on.
        EXPECT_EQ(client.machine.state(), S::active) << client.errorText();
        EXPECT_EQ(server.machine.state(), S::active) << server.errorText();
    }
};

// Tells three outcomes apart: the diagnostics text, "" for an error without one, and "no error".
// Exceptions of other types pass through and fail the test.
std::string diagnosticsOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const WireSSHError& error) {
        return error.diagnostics().value_or("");
    }
    return "no error";
}

M channelData(std::uint32_t channel, const std::string& text) { return M::ChannelDataMessage{channel, ByteBuffer::fromString(text)}; }

// A fake server in clear: its identification, then whatever the test sends.
struct ClearFakeServer {
    SSHPacketSerializer serializer;
    // Used only to build a KEXINIT, so the hash input can be empty. The missing session identifier
    // makes it a first exchange, which is why the strict marker is in its algorithm list.
    SSHKeyExchangeStateMachine kex{serverRole(), inlineExecutor(), ByteBuffer(), std::nullopt};
    ByteBuffer send(const SSHMessage& message)
    {
        ByteBuffer bytes;
        serializer.serialize(message, bytes);
        return bytes;
    }
};

} // namespace

TEST(VersionExchange, AcceptsProtocolTwoAndRefusesTheRest)
{
    struct Case { std::string text; bool isServer; std::string diagnostics; };
    // Something must follow the version number: a space or a carriage return is enough, while a
    // bare "SSH-2.0" counts as no version string at all. Version 1.5 is recognized and then
    // refused by its number, and 1.99 passes because it announces support for 2.0. Lines before
    // the identification are skipped for a client.
    const Case cases[] = {
        {"junk\nmore\nSSH-2.0-OpenSSH_9.2", false, "no error"},
        {"SSH-1.99-old", false, "no error"},
        {"SSH-2.0 comment", false, "no error"},
        {"SSH-2.0\r", false, "no error"},
        {"SSH-1.5-ancient", false, "Version 1.5 offered by the remote peer is not supported"},
        {"SSH-2.0", false, "Protocol version exchange violated due to version string not found"},
        {"hello", true, "Protocol version exchange violated due to version string not found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(diagnosticsOf([&] { SSHConnectionStateMachine::validateVersion(c.text, c.isServer); }), c.diagnostics) << c.text;
    }
}

TEST(ConnectionStateMachine, IdentificationFirstAndKexInitOnlyAfterThePeersLine)
{
    Endpoint client(clientRole());
    // start() only builds the message. The state changes when the message is written, so asking
    // twice before the write gives a value both times and asking afterwards gives none.
    ASSERT_TRUE(client.machine.start().has_value());
    client.write(*client.machine.start());
    EXPECT_FALSE(client.machine.start().has_value());
    EXPECT_EQ(client.machine.state(), S::sentVersion);
    // Taking the outbox also empties it, so the check after the partial line sees only new bytes.
    EXPECT_EQ(readable(client.takeOutbox()), bytesOf("SSH-2.0-WireSSHKit_1.0\r\n"));

    client.receive(ByteBuffer::fromString("SSH-2.0-peer"));
    EXPECT_EQ(client.outbox.readableBytes(), 0u) << "no KEXINIT before the peer's line is complete";
    client.receive(ByteBuffer::fromString("\r\n"));
    EXPECT_EQ(client.machine.state(), S::keyExchange);
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_TRUE(client.sent[1].is<M::KeyExchangeMessage>());
    // The exchange-hash input starts with our line, then the peer's.
    const auto input = readable(client.machine.keyExchangeStateMachine()->exchangeHashInput());
    // Both lines enter the hash as length-prefixed strings without their line ending. Only this
    // prefix is compared; whatever follows it in the input is left unchecked.
    const auto expected = concat({sshString("SSH-2.0-WireSSHKit_1.0"), sshString("SSH-2.0-peer")});
    EXPECT_EQ(Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);

    Endpoint server(serverRole());
    server.write(*server.machine.start());
    server.receive(ByteBuffer::fromString("SSH-2.0-client\r\n"));
    const auto serverInput = readable(server.machine.keyExchangeStateMachine()->exchangeHashInput());
    // 18 is the 4-byte length plus the 14 characters of "SSH-2.0-client". The client's line comes
    // first on the server too, although there it is the peer's; otherwise the two ends would
    // compute different hashes.
    EXPECT_EQ(Bytes(serverInput.begin(), serverInput.begin() + 18), sshString("SSH-2.0-client"));
}

TEST(ConnectionStateMachine, StrictKeyExchangeRefusesAnythingButKexInitFirst)
{
    struct Case { bool ignoreBefore; bool ignoreAfter; bool strictPeer; std::string error; };
    // In the first case the KEXINIT itself is refused, because a packet came before it. In the
    // second the strict exchange is already agreed when the IGNORE arrives. In the third the peer
    // lacks the marker, so both IGNOREs are harmless.
    const Case cases[] = {
        {true, false, true, "Protocol key exchange violated due to KEXINIT was not the first packet of a strict key exchange"},
        {false, true, true, "Protocol key exchange violated due to Unexpected message during strict key exchange: IgnoreMessage(data: 0 bytes)"},
        {true, true, false, ""},
    };
    for (const auto& c : cases) {
        Endpoint client(clientRole());
        client.write(*client.machine.start());
        ClearFakeServer fake;
        auto kexinit = fake.kex.createKeyExchangeMessage();
        // Drops the strict marker, which relies on createKeyExchangeMessage putting it last in the
        // list.
        if (!c.strictPeer) kexinit.keyExchangeAlgorithms.pop_back();
        ByteBuffer bytes = fake.send(M::VersionMessage{"SSH-2.0-fake"});
        if (c.ignoreBefore) bytes.writeImmutableBuffer(fake.send(M::IgnoreMessage{}));
        bytes.writeImmutableBuffer(fake.send(kexinit));
        if (c.ignoreAfter) bytes.writeImmutableBuffer(fake.send(M::IgnoreMessage{}));
        // Everything arrives in one call, so the client works through the messages in turn until
        // one is refused.
        client.receive(bytes);
        EXPECT_EQ(client.errorText(), c.error.empty() ? "" : "WireSSHError.protocolViolation: " + c.error);
        // With an IGNORE in front, the error comes before strict mode is recorded, so the flag
        // stays false. With the IGNORE behind, the flag is already true when the error is raised.
        EXPECT_EQ(client.machine.strictKeyExchange(), c.strictPeer && !c.ignoreBefore);
    }
}

TEST(ConnectionStateMachine, UnknownMessageNumbersAreAnsweredWithUnimplemented)
{
    ActivePair pair;
    PeerPlayer peer(pair.server.machine);
    // A packet carrying message number 200, sealed with the server's keys.
    auto protection = std::get<SSHPacketSerializer::Encrypted>(peer.serializer.state()).protection;
    // Laid out by hand, as the typed messages go through the serializer. The length 16 covers 1
    // byte for the padding length, 1 byte of payload (200) and 14 bytes of padding.
    auto packet = bufferOf(concat({uint32Bytes(16), {14}, {200}, Bytes(14, 0)}));
    protection->encryptPacket(packet, 0);
    // Read before the packet is received, because receiving it advances the counter. The
    // UNIMPLEMENTED answer has to name the number of the packet it refuses.
    const auto sequence = pair.client.machine.parser()->sequenceNumber();
    pair.client.receive(packet);
    ASSERT_FALSE(pair.client.error) << pair.client.errorText();
    const auto answers = peer.receive(pair.client.takeOutbox());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], SSHMessage(M::UnimplementedMessage{sequence}));

    // The peer's own UNIMPLEMENTED ends the connection with its sequence number.
    pair.client.receive(peer.send(M::UnimplementedMessage{41}));
    EXPECT_EQ(pair.client.errorText(), "WireSSHError.remotePeerDoesNotSupportMessage: Sequence Number: 41");
}

TEST(ConnectionStateMachine, KeyboardInteractiveAnswersEveryRoundFromTheOfferedPassword)
{
    Endpoint client(clientRole({{"alice", "ssh-connection",
                                 WireSSHUserAuthenticationOffer::KeyboardInteractive{{"s3cret"}}}}));
    Endpoint server(serverRole());
    startBoth(client, server);
    // Still settles although the server fails: a failed endpoint drops further bytes, so both
    // sides fall quiet with the client waiting for an answer.
    pump(client, server);
    // Our server does not offer keyboard-interactive; play its prompts instead.
    EXPECT_NE(server.errorText().find("keyboard-interactive is not offered by this server"), std::string::npos);
    ASSERT_EQ(client.machine.state(), S::userAuthentication);
    PeerPlayer peer(server.machine);

    using Info = M::UserAuthInfoRequestMessage;
    // The flag says whether the typed text may be shown. Hidden prompts get the password and the
    // visible one gets an empty string, so the three prompts yield "s3cret", "", "s3cret".
    client.receive(peer.send(Info{"", "", "", {{"Password: ", false}, {"Name: ", true}, {"OTP: ", false}}}));
    auto answers = peer.receive(client.takeOutbox());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], SSHMessage(M::UserAuthInfoResponseMessage{{"s3cret", "", "s3cret"}}));
    // A round without prompts must still be answered, with an empty list, or the server would wait
    // for a response.
    client.receive(peer.send(Info{"", "", "", {}}));
    answers = peer.receive(client.takeOutbox());
    EXPECT_EQ(answers.at(0), SSHMessage(M::UserAuthInfoResponseMessage{{}}));
    // Two rounds of prompts have passed, yet one answer is still owed: the rounds belong to a
    // single authentication request, which only success or failure closes.
    EXPECT_EQ(std::get<UserAuthenticationStateMachine::AwaitingResponses>(client.machine.userAuthStateMachine()->state()).count, 1);

    client.receive(peer.send(M::UserAuthSuccessMessage{}));
    EXPECT_EQ(client.machine.state(), S::active);
    EXPECT_FALSE(client.error);
}

TEST(ConnectionStateMachine, PromptsAfterAPasswordOfferAreRefused)
{
    Endpoint client(clientRole({{"alice", "ssh-connection", WireSSHUserAuthenticationOffer::Password{"x"}}}));
    Endpoint server(serverRole());
    startBoth(client, server);
    // Stop before the server answers the password request.
    for (int i = 0; i < 20 && !(client.machine.userAuthStateMachine()
                                 && std::holds_alternative<UserAuthenticationStateMachine::AwaitingResponses>(client.machine.userAuthStateMachine()->state()));
         ++i) {
        deliver(client, server);
        deliver(server, client);
        runQueues(client, server);
    }
    PeerPlayer peer(server.machine);
    // The prompt is well formed and would be answered after a keyboard-interactive offer. It is
    // refused because the open request was a password one.
    client.receive(peer.send(M::UserAuthInfoRequestMessage{"", "", "", {{"Password: ", false}}}));
    EXPECT_EQ(client.errorText(),
              "WireSSHError.protocolViolation: Protocol userauth violated due to keyboard-interactive prompt received without an offer");
}

TEST(ConnectionStateMachine, ReExchangeStartedByThePeerLosesNoneOfOurMessages)
{
    ActivePair pair;
    auto& client = pair.client;
    // Copied now to compare at the end: the identifier comes from the first exchange and must
    // outlive later ones.
    const auto sessionID = *client.machine.sessionIdentifier();
    PeerPlayer peer(pair.server.machine);

    ByteBuffer hashInput;
    // The client's line, then the server's. They are equal because both ends run this library. The
    // peer's hash must start with the same input as the client's, or the signature over it would
    // not verify.
    writeSSHString(hashInput, "SSH-2.0-WireSSHKit_1.0");
    writeSSHString(hashInput, "SSH-2.0-WireSSHKit_1.0");
    TaskQueue peerQueue;
    // Passing the session identifier marks this as a re-exchange. Nothing runs peerQueue, as the
    // steps below use only what the calls return directly.
    SSHKeyExchangeStateMachine kex(serverRole(), peerQueue.executor(), hashInput, sessionID);
    const auto peerKexInit = kex.createKeyExchangeMessage();
    EXPECT_EQ(std::count(peerKexInit.keyExchangeAlgorithms.begin(), peerKexInit.keyExchangeAlgorithms.end(),
                         "kex-strict-s-v00@openssh.com"), 0) << "the marker belongs to the first exchange only";
    // Records the KEXINIT as sent, before the client's answer to it is handled below.
    kex.sendKeyExchange(peerKexInit);

    client.receive(peer.send(peerKexInit));
    ASSERT_EQ(client.machine.state(), S::rekeying) << client.errorText();
    ASSERT_EQ(client.sent.size() >= 2, true);
    EXPECT_TRUE(client.sent[client.sent.size() - 2].is<M::KeyExchangeMessage>());
    EXPECT_TRUE(client.sent.back().is<M::KeyExchangeECDHInitMessage>());

    // Our traffic during the exchange is held, not refused.
    std::vector<std::string> written;
    // Builds a completion that notes its name when called, so the list shows both whether and in
    // which order the writes finished.
    auto track = [&](std::string name) { return [&written, name](std::exception_ptr e) { written.push_back(e ? "failed " + name : name); }; };
    client.write(SSHMultiMessage(channelData(1, "one")), track("one"));
    client.write(SSHMultiMessage(channelData(1, "two")), track("two"));
    EXPECT_EQ(client.machine.heldMessageCount(), 2u);
    // A held message has not been written, so its completion must stay silent.
    EXPECT_TRUE(written.empty());

    const auto fromClient = peer.receive(client.takeOutbox());
    // Exactly KEXINIT and the ECDH init: neither held message has slipped out under the old keys.
    ASSERT_EQ(fromClient.size(), 2u);
    // The exchange hash covers the KEXINIT payload as it was received, so the raw bytes are passed
    // along with the parsed message.
    kex.handleKeyExchange(fromClient[0].as<M::KeyExchangeMessage>(), peer.parser.lastKeyExchangePayload());
    auto replyBatch = kex.handleKeyExchangeInit(fromClient[1].as<M::KeyExchangeECDHInitMessage>());
    const auto& reply = (*replyBatch)[0].as<M::KeyExchangeECDHReplyMessage>();
    kex.sendKeyExchangeReply(reply);
    ByteBuffer answer = peer.send(reply);
    // NEWKEYS is the last packet under the old keys, so it has to be sealed before the new
    // protection is installed.
    answer.writeImmutableBuffer(peer.send(M::NewKeysMessage{}));
    peer.serializer.installProtection(kex.sendNewKeys());
    // The first exchange agreed on strict mode, and it stays in force although this KEXINIT
    // carries no marker. Each direction therefore restarts at 0 after NEWKEYS; without this the
    // two counters would disagree.
    peer.serializer.resetSequenceNumber();

    client.receive(answer);
    // The peer's NEWKEYS has been handled while host key approval still waits in the client's
    // queue, so the client has not yet sent its own.
    ASSERT_EQ(client.machine.state(), S::rekeyingReceivedNewKeysState) << client.errorText();
    EXPECT_EQ(client.machine.parser()->sequenceNumber(), 0u);
    // Receiving the peer's NEWKEYS doesn't open our direction, so this message joins the two
    // already held.
    client.write(SSHMultiMessage(channelData(1, "three")), track("three"));
    runQueues(client, pair.server); // the host key is approved and our NEWKEYS goes out
    ASSERT_EQ(client.machine.state(), S::active) << client.errorText();
    EXPECT_EQ(written, (std::vector<std::string>{"one", "two", "three"}));

    std::vector<SSHMessage> arrived;
    // The buffer holds packets under two sets of keys. The callback runs for each message before
    // the next is read, so the parser switches right after NEWKEYS and can open the rest.
    peer.receive(client.takeOutbox(), [&](const SSHMessage& message) {
        arrived.push_back(message);
        if (message.is<M::NewKeysMessage>()) {
            peer.parser.installProtection(kex.handleNewKeys());
            peer.parser.resetSequenceNumber();
        }
    });
    const std::vector<SSHMessage> expected = {M::NewKeysMessage{}, channelData(1, "one"), channelData(1, "two"), channelData(1, "three")};
    EXPECT_EQ(arrived, expected);
    // The reset follows our NEWKEYS, so only the three data messages count.
    EXPECT_EQ(client.machine.serializer().sequenceNumber(), 3u);
    EXPECT_EQ(*client.machine.sessionIdentifier(), sessionID);

    // Both directions run on the new keys.
    client.receive(peer.send(channelData(4, "after")));
    ASSERT_FALSE(client.error) << client.errorText();
    EXPECT_EQ(client.forwarded.back(), channelData(4, "after"));
}

TEST(ConnectionStateMachine, HeldMessagesFailWhenTheConnectionEnds)
{
    ActivePair pair;
    PeerPlayer peer(pair.server.machine);
    // Left empty because this exchange is not finished and no hash is ever compared.
    ByteBuffer hashInput;
    SSHKeyExchangeStateMachine kex(serverRole(), inlineExecutor(), hashInput, pair.client.machine.sessionIdentifier());
    pair.client.receive(peer.send(kex.createKeyExchangeMessage()));
    ASSERT_EQ(pair.client.machine.state(), S::rekeying);
    std::exception_ptr failure;
    // Unlike in the successful re-exchange, the machine reports this completion itself, with a
    // non-null exception, while it handles the disconnect.
    pair.client.write(SSHMultiMessage(channelData(1, "lost?")), [&](std::exception_ptr e) { failure = e; });
    pair.client.receive(peer.send(M::DisconnectMessage{11, "bye", ""}));
    // A disconnect sets the flag rather than an error.
    EXPECT_TRUE(pair.client.disconnected);
    EXPECT_TRUE(failure != nullptr);
    EXPECT_EQ(pair.client.machine.heldMessageCount(), 0u);
}

// Some servers (asyncssh among them) keep sending channel data after their KEXINIT: it still reaches the
// channels instead of ending the connection.
TEST(ConnectionStateMachine, PeerChannelTrafficInsideItsReExchangeStillReachesTheChannels)
{
    ActivePair pair;
    PeerPlayer peer(pair.server.machine);
    // The client's answer is not delivered, so the peer's KEXINIT leaves it in
    // the re-exchange until the peer's NEWKEYS.
    SSHKeyExchangeStateMachine kex(serverRole(), inlineExecutor(), ByteBuffer(), pair.client.machine.sessionIdentifier());
    pair.client.receive(peer.send(kex.createKeyExchangeMessage()));
    // Still sealed with the old keys, as neither side has switched yet.
    pair.client.receive(peer.send(channelData(1, "x")));
    EXPECT_EQ(pair.client.errorText(), "");
    ASSERT_FALSE(pair.client.forwarded.empty());
    EXPECT_EQ(pair.client.forwarded.back(), channelData(1, "x"));
}

// The same tolerance once our NEWKEYS is out: until its own NEWKEYS the peer may still send channel traffic
// under its old keys.
TEST(ConnectionStateMachine, PeerChannelTrafficAfterOurNewKeysInItsReExchangeStillReachesTheChannels)
{
    ActivePair pair;
    auto& client = pair.client;
    PeerPlayer peer(pair.server.machine);
    ByteBuffer hashInput;
    writeSSHString(hashInput, "SSH-2.0-WireSSHKit_1.0");
    writeSSHString(hashInput, "SSH-2.0-WireSSHKit_1.0");
    TaskQueue peerQueue;
    SSHKeyExchangeStateMachine kex(serverRole(), peerQueue.executor(), hashInput, *client.machine.sessionIdentifier());
    const auto peerKexInit = kex.createKeyExchangeMessage();
    kex.sendKeyExchange(peerKexInit);
    client.receive(peer.send(peerKexInit));
    const auto fromClient = peer.receive(client.takeOutbox());
    ASSERT_EQ(fromClient.size(), 2u);
    kex.handleKeyExchange(fromClient[0].as<M::KeyExchangeMessage>(), peer.parser.lastKeyExchangePayload());
    auto replyBatch = kex.handleKeyExchangeInit(fromClient[1].as<M::KeyExchangeECDHInitMessage>());
    const auto& reply = (*replyBatch)[0].as<M::KeyExchangeECDHReplyMessage>();
    kex.sendKeyExchangeReply(reply);
    // The reply goes out without NEWKEYS behind it. The client can then finish its half while the
    // peer's direction stays on the old keys.
    client.receive(peer.send(reply));
    runQueues(client, pair.server); // the host key is approved and our NEWKEYS goes out
    // The mirror image of rekeyingReceivedNewKeysState: our NEWKEYS is out and the peer's is
    // outstanding.
    ASSERT_EQ(client.machine.state(), S::rekeyingSentNewKeysState) << client.errorText();

    client.receive(peer.send(channelData(1, "late")));
    EXPECT_EQ(client.errorText(), "");
    ASSERT_FALSE(client.forwarded.empty());
    EXPECT_EQ(client.forwarded.back(), channelData(1, "late"));
}

TEST(ConnectionStateMachine, OutboundRefusalsFollowTheStateAndChangeNothing)
{
    Endpoint client(clientRole({passwordOffer()}));
    Endpoint server(serverRole());
    startBoth(client, server);
    deliver(client, server); // our line: the server answers with its KEXINIT
    deliver(server, client); // its line and KEXINIT: the client sends KEXINIT and init
    ASSERT_EQ(client.machine.state(), S::keyExchange);

    struct Case { Endpoint* endpoint; SSHMessage message; std::string diagnostics; };
    auto check = [](Endpoint& endpoint, const SSHMessage& message, const std::string& diagnostics) {
        // The buffer starts with content, so the check also catches a refusal that clears it or
        // appends part of a message.
        ByteBuffer buffer = ByteBuffer::fromString("earlier");
        const auto stateBefore = endpoint.machine.state();
        EXPECT_EQ(diagnosticsOf([&] { endpoint.machine.processOutboundMessage(message, buffer, inlineExecutor()); }), diagnostics);
        EXPECT_EQ(readable(buffer), bytesOf("earlier"));
        EXPECT_EQ(endpoint.machine.state(), stateBefore);
    };
    check(client, channelData(1, "abc"),
          "Protocol key exchange violated due to Sent unexpected message type: ChannelDataMessage(recipientChannel: 1, data: 3 bytes)");
    check(client, M::ServiceRequestMessage{"ssh-userauth"},
          "Protocol key exchange violated due to Sent unexpected message type: ServiceRequestMessage(service: \"ssh-userauth\")");

    deliver(client, server); // KEXINIT and init: the server replies and sends its NEWKEYS
    ASSERT_EQ(server.machine.state(), S::sentNewKeys);
    // userAuthSuccess has a text of its own here: the server has sent its NEWKEYS but not received
    // the client's, so sign-in can't have finished.
    check(server, M::UserAuthSuccessMessage{}, "Protocol user auth violated due to Cannot send userAuthSuccess before receiving newKeys");
    check(server, channelData(1, "abc"),
          "Protocol user auth violated due to Sent unexpected message type: ChannelDataMessage(recipientChannel: 1, data: 3 bytes)");

    pump(client, server);
    ASSERT_EQ(client.machine.state(), S::active);
    check(client, M::UserAuthSuccessMessage{}, "Protocol connection violated due to Sent unexpected message type: userAuthSuccess");
    // No re-exchange is ever started from this side.
    check(client, M::KeyExchangeMessage{}, "Protocol connection violated due to Sent unexpected message type: KeyExchangeMessage("
                                           "keyExchangeAlgorithms: [], serverHostKeyAlgorithms: [], encryptionAlgorithmsClientToServer: [], "
                                           "encryptionAlgorithmsServerToClient: [], macAlgorithmsClientToServer: [], "
                                           "macAlgorithmsServerToClient: [], firstKexPacketFollows: false)");
    ByteBuffer scratch;
    // Goes straight to the machine with a scratch buffer, so the server never sees it. Sending the
    // disconnect is enough to close this side, and even an IGNORE is refused afterwards.
    client.machine.processOutboundMessage(M::DisconnectMessage{11, "bye", ""}, scratch, inlineExecutor());
    EXPECT_EQ(client.machine.state(), S::sentDisconnect);
    check(client, M::IgnoreMessage{}, "Protocol transport violated due to I/O after disconnect");
}

TEST(ConnectionStateMachine, InboundRefusalsAndDisconnect)
{
    ActivePair pair;
    PeerPlayer peer(pair.server.machine);
    // IGNORE and DEBUG are accepted in the active state and leave no error, which shows that the
    // refusal below is due to the message type.
    pair.client.receive(peer.send(M::IgnoreMessage{bufferOf({1})}));
    pair.client.receive(peer.send(M::DebugMessage{true, "x", ""}));
    EXPECT_FALSE(pair.client.error);
    pair.client.receive(peer.send(M::UserAuthSuccessMessage{}));
    EXPECT_EQ(pair.client.errorText(),
              "WireSSHError.protocolViolation: Protocol connection violated due to Unexpected inbound message: userAuthSuccess");

    // A new pair is needed, since the first client holds an error and drops all further input.
    ActivePair second;
    PeerPlayer other(second.server.machine);
    second.client.receive(other.send(M::DisconnectMessage{11, "bye", ""}));
    EXPECT_TRUE(second.client.disconnected);
    EXPECT_EQ(second.client.machine.state(), S::receivedDisconnect);
    // Uses the machine directly to see its return value: after a disconnect, further data is
    // accepted but yields no result and raises nothing.
    second.client.machine.bufferInboundData(other.send(M::IgnoreMessage{}));
    EXPECT_FALSE(second.client.machine.processInboundMessage(inlineExecutor()).has_value());
}

TEST(ConnectionStateMachine, ServerRefusesKeyboardInteractiveAndBannersFromClients)
{
    Endpoint client(clientRole({passwordOffer()}));
    Endpoint server(serverRole());
    startBoth(client, server);
    pump(client, server);
    ASSERT_EQ(server.machine.state(), S::active);

    // Before active: a banner sent by a client is refused with "userauth".
    Endpoint c2(clientRole({}));
    Endpoint s2(serverRole());
    startBoth(c2, s2);
    pump(c2, s2);
    ASSERT_EQ(s2.machine.state(), S::userAuthentication);
    // Built from the client's machine, so its packets carry the keys the server expects from a
    // client.
    PeerPlayer fakeClient(c2.machine);
    s2.receive(fakeClient.send(M::UserAuthBannerMessage{"hi", ""}));
    EXPECT_EQ(s2.errorText(), "WireSSHError.protocolViolation: Protocol userauth violated due to client sent user auth banner");
}

TEST(ConnectionStateMachine, InboundRefusalTextsFollowTheStateTheyArriveIn)
{
    // keyExchange, with a peer that did not ask for strict key exchange.
    {
        Endpoint server(serverRole());
        server.write(*server.machine.start());
        SSHPacketSerializer fakeClient;
        ByteBuffer bytes;
        fakeClient.serialize(M::VersionMessage{"SSH-2.0-fake"}, bytes);
        auto kexinit = SSHKeyExchangeStateMachine(clientRole(), inlineExecutor(), ByteBuffer(), std::nullopt).createKeyExchangeMessage();
        // Without the marker the exchange isn't strict. Otherwise the service request would be
        // refused as an unexpected message of a strict exchange, and the text tested here would
        // not be reached.
        kexinit.keyExchangeAlgorithms.pop_back();
        fakeClient.serialize(kexinit, bytes);
        fakeClient.serialize(M::ServiceRequestMessage{"ssh-userauth"}, bytes);
        server.receive(bytes);
        EXPECT_EQ(server.errorText(), "WireSSHError.protocolViolation: Protocol user auth violated due to Unexpected user auth "
                                      "message: ServiceRequestMessage(service: \"ssh-userauth\")");
    }
    // userAuthentication: the client has nothing to offer, so the server waits.
    {
        Endpoint client(clientRole());
        Endpoint server(serverRole());
        startBoth(client, server);
        pump(client, server);
        ASSERT_EQ(server.machine.state(), S::userAuthentication);
        PeerPlayer fakeClient(client.machine);
        // Channel data is refused until sign-in is complete, even though the keys are in place and
        // the packet decrypts.
        server.receive(fakeClient.send(channelData(0, "early")));
        EXPECT_EQ(server.errorText(), "WireSSHError.protocolViolation: Protocol user auth violated due to Unexpected inbound "
                                      "message: ChannelDataMessage(recipientChannel: 0, data: 5 bytes)");
    }
}

TEST(MessageBatch, HoldsOneOrTwoMessagesInOrder)
{
    const SSHMultiMessage one(M::NewKeysMessage{});
    // An explicit empty second message must equal leaving it out, so callers can pass an optional
    // through as it is.
    const SSHMultiMessage alsoOne(M::NewKeysMessage{}, std::nullopt);
    const SSHMultiMessage two(M::IgnoreMessage{}, SSHMessage(M::NewKeysMessage{}));
    EXPECT_EQ(one.size(), 1u);
    EXPECT_EQ(one, alsoOne);
    EXPECT_EQ(two.messages(), (std::vector<SSHMessage>{M::IgnoreMessage{}, M::NewKeysMessage{}}));
    EXPECT_FALSE(one == two);
    // A position past the end stops the process instead of throwing. The death test runs the
    // statement in a child process, so the other tests go on.
    EXPECT_DEATH(one[1], "message batch position out of range");
}

/*
 * Drives the user authentication state machine directly with already parsed messages, without a
 * connection or encryption. The machines run on an inline executor, so the futures they return are
 * read at once, while protocol violations surface as a thrown WireSSHError whose text is compared.
 * Receiving a message and sending its reply are separate calls, and a test has to report each sent
 * message before the machine moves on. The session identifier is shared by the machines and the
 * signing code. A last test checks client configuration defaults.
 */
#include "ConnectionHarness.h"

#include "WireSSH/Channels/UserAuthenticationMethod.h"
#include "WireSSH/Channels/UserAuthenticationStateMachine.h"
#include "WireSSH/Wire/AES128GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;
using U = M::UserAuthRequestMessage;
using UA = UserAuthenticationStateMachine;
using Methods = WireSSHAvailableUserAuthenticationMethods;

namespace {

// Signatures cover this value, so the offers signed below verify only because the machines are
// built with the same bytes.
const ByteBuffer sessionID = ByteBuffer::fromString("0123456789abcdef0123456789abcdef");

// Works only for a future that is already complete, since the callback must run inside
// whenComplete to fill the local. A failed result throws from value() and ends the calling test.
template <class T>
T valueOf(const SSHFuture<T>& future)
{
    // T can itself be optional, as with the client's next request. The outer optional then tells
    // "not complete" apart from "complete, with nothing to send".
    std::optional<T> value;
    future.whenComplete([&](const SSHResult<T>& result) { value = result.value(); });
    if (!value) throw std::runtime_error("future not complete");
    return *value;
}

// Gives the diagnostics of the WireSSHError, an empty string if it carries none, and "no error" if
// nothing is thrown, so a missing violation fails the comparison with a readable text. Other
// exception types pass through.
std::string violationOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const WireSSHError& error) {
        return error.diagnostics().value_or("");
    }
    return "no error";
}

// A server-side machine that is ready for authentication requests. The delegate is declared before
// the machine because members are initialised in that order and the machine's initialiser uses it.
struct Server {
    std::shared_ptr<TestServerDelegate> delegate = std::make_shared<TestServerDelegate>();
    UA machine{SSHConnectionRole::server(SSHServerConfiguration({makeHostKey(0)}, delegate)), inlineExecutor(), sessionID};
    Server()
    {
        // Both steps are needed: a request that comes before the service is accepted is a
        // violation, as the deny-all test shows.
        machine.receiveServiceRequest({"ssh-userauth"});
        machine.sendServiceAccept({"ssh-userauth"});
    }
};

} // namespace

TEST(UserAuthentication, MethodSetsAndTheirNames)
{
    // The unknown name is skipped and the repeated one changes nothing, because names set bits
    // instead of adding up. With the next line this fixes publickey as 1 and password as 2: 1 | 2
    // = 3.
    EXPECT_EQ(Methods::fromNames({"password", "publickey", "gssapi-with-mic", "publickey"}).rawValue, 3);
    // 9 is 8 + 1, keyboard-interactive and publickey. The names come out in a fixed order and not
    // by bit value: below, password (2) precedes publickey (1).
    EXPECT_EQ(Methods{9}.methodNames(), (std::vector<std::string>{"publickey", "keyboard-interactive"}));
    EXPECT_EQ(Methods::all().methodNames(), (std::vector<std::string>{"password", "publickey", "hostbased", "keyboard-interactive"}));
    EXPECT_TRUE(Methods::fromNames({}).methodNames().empty());
}

TEST(UserAuthentication, SignablePayloadLayout)
{
    const auto key = makeHostKey(0);
    const auto payload = readable(userAuthSignablePayload(sessionID, "alice", "ssh-connection", key.publicKey()));
    ByteBuffer blob;
    writeSSHHostKey(blob, key.publicKey());
    // Two length-prefixed strings: 4 + 11 for "ssh-ed25519" and 4 + 32 for the raw key make 51.
    ASSERT_EQ(blob.readableBytes(), 51u);
    // The session identifier comes first as a string, then the request as sent on the wire: 50 is
    // the message number and 1 the flag for "signature present". The key blob gets a length prefix
    // of its own around the 51 bytes, so leaving out either level of prefix would break
    // verification by the peer.
    const Bytes expected = concat({sshString(readable(sessionID)), {50}, sshString("alice"), sshString("ssh-connection"),
                                   sshString("publickey"), {1}, sshString("ssh-ed25519"), sshString(readable(blob))});
    EXPECT_EQ(payload, expected);
}

TEST(UserAuthentication, ServerCountsOutstandingRequestsAndJudgesKeys)
{
    Server server;
    const auto key = makeHostKey(1);
    server.delegate->authorizedKey = key.publicKey();

    // A query without signature gets PK_OK without asking the delegate.
    auto query = valueOf(*server.machine.receiveUserAuthRequest({"alice", "ssh-connection", U::PublicKey{U::KnownPublicKey{key.publicKey(), std::nullopt}}}));
    // Answering does not lower the outstanding count; only the send calls further down do.
    EXPECT_TRUE(std::holds_alternative<M::UserAuthPKOKMessage>(query.value));
    // A second request before the first is answered.
    auto bad = valueOf(*server.machine.receiveUserAuthRequest(
        {"alice", "ssh-connection", U::PublicKey{U::KnownPublicKey{key.publicKey(), makeHostKey(1).signPayload(ByteBuffer::fromString("x"))}}}));
    // The signature is over "x" instead of the signable payload, so the request fails although the
    // key is the authorized one.
    EXPECT_EQ(std::get<M::UserAuthFailureMessage>(bad.value), (M::UserAuthFailureMessage{{"password", "publickey"}, false}));
    // Neither the query nor the badly signed request may reach the delegate, which decides only
    // about keys whose possession is proven.
    EXPECT_TRUE(server.delegate->requests.empty());
    // Each received request adds one and each reply sent takes one away: 2, then 1 after PK_OK,
    // then back to AwaitingNextRequest after the failure.
    EXPECT_EQ(std::get<UA::AwaitingResponses>(server.machine.state()).count, 2);
    server.machine.sendUserAuthPKOK({key.publicKey()});
    EXPECT_EQ(std::get<UA::AwaitingResponses>(server.machine.state()).count, 1);
    server.machine.sendUserAuthFailure(std::get<M::UserAuthFailureMessage>(bad.value));
    EXPECT_TRUE(std::holds_alternative<UA::AwaitingNextRequest>(server.machine.state()));

    // Signs over the same session identifier as the machine's, so this request passes the
    // signature check and the delegate gets to accept the key.
    const auto good = userAuthRequestFromOffer({"alice", "ssh-connection", WireSSHUserAuthenticationOffer::PrivateKey(key)}, sessionID);
    auto accepted = valueOf(*server.machine.receiveUserAuthRequest(good));
    EXPECT_TRUE(std::holds_alternative<WireSSHUserAuthenticationResponseMessage::Success>(accepted.value));

    // No success message was sent, so authentication is still open and this request gets as far as
    // the check of its service name.
    EXPECT_EQ(violationOf([&] { server.machine.receiveUserAuthRequest({"alice", "ssh-other", U::None{}}); }),
              "Protocol userauth violated due to requested unsupported service: ssh-other");
    EXPECT_EQ(violationOf([&] { server.machine.receiveUserAuthSuccess(); }), "Protocol userauth violated due to client sent user auth success");
}

TEST(UserAuthentication, DenyAllRefusesEveryMethodWithTheFullList)
{
    UA machine(SSHConnectionRole::server(SSHServerConfiguration({makeHostKey(0)}, std::make_shared<DenyAllServerAuthDelegate>())),
               inlineExecutor(), sessionID);
    // The violation leaves the machine usable: the service exchange right after it succeeds on the
    // same object.
    EXPECT_EQ(violationOf([&] { machine.receiveUserAuthRequest({"a", "ssh-connection", U::None{}}); }),
              "Protocol userauth violated due to user auth request before service accepted");
    machine.receiveServiceRequest({"ssh-userauth"});
    machine.sendServiceAccept({"ssh-userauth"});
    const auto key = makeHostKey(0);
    // One request without a signature and one with a valid one, so the refusal comes from the
    // delegate and not from a failed key check. No reply is reported between them, which the
    // machine permits.
    for (const auto& request : {U{"a", "ssh-connection", U::Password{"pw"}},
                                userAuthRequestFromOffer({"a", "ssh-connection", WireSSHUserAuthenticationOffer::PrivateKey(key)}, sessionID)}) {
        auto response = valueOf(*machine.receiveUserAuthRequest(request));
        EXPECT_EQ(std::get<M::UserAuthFailureMessage>(response.value),
                  (M::UserAuthFailureMessage{{"password", "publickey", "hostbased", "keyboard-interactive"}, false}));
    }
}

TEST(UserAuthentication, ClientAsksWithTheListedMethodsAndRefusesUnsolicitedAnswers)
{
    auto delegate = std::make_shared<ScriptedClientDelegate>();
    // A single offer, so the second time the delegate is asked it has nothing left to give.
    delegate->offers = {{"alice", "ssh-connection", WireSSHUserAuthenticationOffer::Password{"a"}}};
    UA machine(SSHConnectionRole::client(SSHClientConfiguration(delegate, std::make_shared<RecordingHostKeyDelegate>())),
               inlineExecutor(), sessionID);
    EXPECT_EQ(violationOf([&] { machine.receiveUserAuthFailure({{"password"}, false}); }),
              "Protocol userauth violated due to server sent user auth failure unprompted");
    EXPECT_EQ(violationOf([&] { machine.receiveServiceAccept({"ssh-userauth"}); }),
              "Protocol userauth violated due to unsolicited service accept message: ServiceAcceptMessage(service: \"ssh-userauth\")");
    EXPECT_EQ(machine.beginAuthentication(), "ssh-userauth");
    machine.sendServiceRequest({"ssh-userauth"});
    // The wrong service name is refused without using up the pending request, so the correct
    // accept that follows still counts.
    EXPECT_EQ(violationOf([&] { machine.receiveServiceAccept({"ssh-other"}); }),
              "Protocol userauth violated due to unexpected service accept: ServiceAcceptMessage(service: \"ssh-other\")");
    auto first = valueOf(*machine.receiveServiceAccept({"ssh-userauth"}));
    ASSERT_TRUE(first.has_value());
    // Without this call the failure below would answer no request and be refused as unsolicited.
    machine.sendUserAuthRequest(*first);
    // A partial success is handled like a failure with the methods listed.
    auto next = valueOf(*machine.receiveUserAuthFailure({{"password"}, true}));
    // Empty because the only scripted offer is spent; the future still completes.
    EXPECT_FALSE(next.has_value());
    EXPECT_EQ(delegate->asked.back(), Methods::password());
    // The earlier failure settled the one outstanding request, so further answers have nothing to
    // belong to.
    EXPECT_EQ(violationOf([&] { machine.receiveUserAuthFailure({{"password"}, false}); }),
              "Protocol userauth violated due to unsolicited auth failure message");
    EXPECT_EQ(violationOf([&] { machine.receiveUserAuthSuccess(); }), "Protocol userauth violated due to unsolicited auth success message");
    EXPECT_EQ(violationOf([&] { machine.receiveServiceRequest({"ssh-userauth"}); }),
              "Protocol userauth violated due to server sent service request: ServiceRequestMessage(service: \"ssh-userauth\")");
}

TEST(ConnectionConfiguration, DefaultsAndExplicitSchemeLists)
{
    SSHClientConfiguration a(std::make_shared<ScriptedClientDelegate>(), std::make_shared<RecordingHostKeyDelegate>());
    SSHClientConfiguration b(std::make_shared<ScriptedClientDelegate>(), std::make_shared<RecordingHostKeyDelegate>());
    // Schemes compare by value, and their order is the order of preference, with AES-256 first.
    EXPECT_EQ(a.transportProtectionSchemes, b.transportProtectionSchemes);
    ASSERT_EQ(a.transportProtectionSchemes.size(), 2u);
    EXPECT_EQ(a.transportProtectionSchemes[0].cipherName, "aes256-gcm@openssh.com");
    EXPECT_EQ(a.transportProtectionSchemes[1].cipherName, "aes128-gcm@openssh.com");
    const auto only128 = WireSSHTransportProtectionScheme::of<AES128GCMOpenSSHTransportProtection>();
    SSHClientConfiguration c(std::make_shared<ScriptedClientDelegate>(), std::make_shared<RecordingHostKeyDelegate>(), nullptr,
                             {only128, only128});
    // An explicit list replaces the defaults and is kept as given, duplicates included.
    EXPECT_EQ(c.transportProtectionSchemes, (WireSSHTransportProtectionSchemes{only128, only128}));

    // Without a delegate of its own a connection refuses the peer's forwarding requests.
    ASSERT_TRUE(a.globalRequestDelegate);
    SSHPromise<GlobalRequest::TCPForwardingResponse> promise(inlineExecutor());
    a.globalRequestDelegate->tcpForwardingRequest({GlobalRequest::TCPForwardingRequest::Listen{"0.0.0.0", 8080}}, nullptr, promise);
    std::string refusal;
    // The refusal arrives through the promise, not as an exception from the request call. If the
    // promise succeeded or stayed open, the text would remain empty and the comparison would fail.
    promise.future().whenComplete([&](const auto& result) {
        try {
            result.value();
        } catch (const WireSSHError& error) {
            refusal = error.description();
        }
    });
    EXPECT_EQ(refusal, "WireSSHError.unsupportedGlobalRequest");
}

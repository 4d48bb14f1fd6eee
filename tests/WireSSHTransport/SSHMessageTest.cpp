/*
 * Tests the codec that turns SSH messages into bytes and back, without any connection or
 * encryption. encode() and decode() wrap the library's writer and reader, and the tests feed them
 * whole messages or bodies built by hand, number byte first. Reading has three outcomes that the
 * tests keep apart: a message, no message for a body that is incomplete or not accepted, and an
 * exception for unknown numbers or malformed content. The last tests cover the descriptions of
 * messages, which must not leak secrets or raw control characters.
 */
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;

namespace {

// The buffer starts empty, so the count the writer returns must equal everything readable in it;
// each test that encodes checks this along the way.
Bytes encode(const SSHMessage& message)
{
    ByteBuffer buffer;
    const auto written = writeSSHMessage(buffer, message);
    EXPECT_EQ(written, buffer.readableBytes());
    return readable(buffer);
}

// `leftover` receives the bytes after the reader's position, also when no message came out. If the
// reader throws, it stays untouched.
std::optional<SSHMessage> decode(const Bytes& bytes, Bytes* leftover = nullptr)
{
    auto buffer = bufferOf(bytes);
    auto message = readSSHMessage(buffer);
    if (leftover) *leftover = readable(buffer);
    return message;
}

WireSSHPrivateKey ed25519Key() { return WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate()); }
WireSSHPrivateKey p256Key() { return WireSSHPrivateKey::initP256Key(ECDSAPrivateKey::generate(ECCurve::p256)); }

Bytes keyBlob(const WireSSHPublicKey& key)
{
    ByteBuffer buffer;
    writeSSHHostKey(buffer, key);
    return readable(buffer);
}

// One or more samples for each kind of message that has a number byte. The keys are generated anew
// on every call, so a decoded message has to be compared with the very object it was encoded from,
// not with one from a second call.
std::vector<SSHMessage> everyWritableMessage()
{
    const auto hostKey = ed25519Key();
    // The signed text is arbitrary, since the samples only need a signature of the right form to
    // carry.
    const auto signature = hostKey.signPayload(ByteBuffer::fromString("exchange hash"));
    M::KeyExchangeMessage kexinit;
    // The cookie is exactly 16 bytes; a body with 15 is turned down in a later test.
    kexinit.cookie = bufferOf(Bytes(16, 0xAB));
    kexinit.keyExchangeAlgorithms = {"curve25519-sha256", "kex-strict-c-v00@openssh.com"};
    kexinit.serverHostKeyAlgorithms = {"ssh-ed25519"};
    kexinit.encryptionAlgorithmsClientToServer = kexinit.encryptionAlgorithmsServerToClient = {"aes256-gcm@openssh.com"};
    kexinit.macAlgorithmsClientToServer = kexinit.macAlgorithmsServerToClient = {"hmac-sha2-256"};
    kexinit.compressionAlgorithmsClientToServer = kexinit.compressionAlgorithmsServerToClient = {"none"};
    kexinit.firstKexPacketFollows = true;
    using R = M::ChannelRequestMessage;
    using U = M::UserAuthRequestMessage;
    SSHTerminalModes modes;
    modes.modeMapping[SSHTerminalModes::Opcode::ECHO] = 1;
    return {
        M::DisconnectMessage{11, "bye", "en"},
        M::IgnoreMessage{bufferOf({1, 2, 3})},
        M::UnimplementedMessage{77},
        M::DebugMessage{true, "note", ""},
        M::ServiceRequestMessage{"ssh-userauth"},
        M::ServiceAcceptMessage{"ssh-userauth"},
        kexinit,
        M::NewKeysMessage{},
        M::KeyExchangeECDHInitMessage{bufferOf(Bytes(32, 9))},
        M::KeyExchangeECDHReplyMessage{hostKey.publicKey(), bufferOf(Bytes(32, 7)), signature},
        M::UserAuthRequestMessage{"alice", "ssh-connection", U::Password{"secret"}},
        M::UserAuthRequestMessage{"alice", "ssh-connection", U::KeyboardInteractive{""}},
        M::UserAuthRequestMessage{"alice", "ssh-connection", U::None{}},
        M::UserAuthRequestMessage{"alice", "ssh-connection", U::PublicKey{U::KnownPublicKey{hostKey.publicKey(), signature}}},
        M::UserAuthRequestMessage{"bob", "ssh-connection", U::PublicKey{U::KnownPublicKey{p256Key().publicKey(), std::nullopt}}},
        M::UserAuthFailureMessage{{"publickey", "password"}, true},
        M::UserAuthSuccessMessage{},
        M::UserAuthBannerMessage{"welcome", "en"},
        M::UserAuthPKOKMessage{p256Key().publicKey()},
        M::UserAuthInfoRequestMessage{"n", "i", "", {{"Password: ", false}, {"Token: ", true}}},
        M::UserAuthInfoResponseMessage{{"a", ""}},
        M::GlobalRequestMessage{true, M::GlobalRequestMessage::TcpipForward{"0.0.0.0", 0}},
        M::GlobalRequestMessage{false, M::GlobalRequestMessage::CancelTcpipForward{"::", 8080}},
        M::GlobalRequestMessage{false, M::GlobalRequestMessage::Unknown{"keepalive@openssh.com", bufferOf({1, 2, 3, 4, 5})}},
        M::RequestSuccessMessage{bufferOf({0, 0, 0x1F, 0x90})},
        M::RequestFailureMessage{},
        M::ChannelOpenMessage{M::ChannelOpenMessage::Session{}, 1, 16777216, 32768},
        M::ChannelOpenMessage{M::ChannelOpenMessage::DirectTCPIP{"db.local", 5432, SSHSocketAddress::make("127.0.0.1", 50000)}, 2, 10, 20},
        M::ChannelOpenMessage{M::ChannelOpenMessage::ForwardedTCPIP{"::1", 80, SSHSocketAddress::make("::1", 1)}, 3, 10, 20},
        M::ChannelOpenConfirmationMessage{1, 2, 3, 4},
        M::ChannelOpenFailureMessage{1, 2, "refused", ""},
        M::ChannelWindowAdjustMessage{1, 4294967295u},
        M::ChannelDataMessage{1, bufferOf(bytesOf("ls\n"))},
        M::ChannelExtendedDataMessage{1, 1, bufferOf(bytesOf("oops"))},
        M::ChannelExtendedDataMessage{1, 2, bufferOf(bytesOf("other stream"))},
        M::ChannelEOFMessage{5},
        M::ChannelCloseMessage{5},
        M::ChannelSuccessMessage{5},
        M::ChannelFailureMessage{5},
        R{1, R::Env{"LANG", "C"}, false},
        R{1, R::Exec{"uptime"}, true},
        R{1, R::ExitStatus{3}, false},
        R{1, R::ExitSignal{"KILL", true, "killed", "en"}, false},
        R{1, R::PtyReq{"xterm-256color", 80, 24, 0, 0, modes}, true},
        R{1, R::Subsystem{"sftp"}, true},
        R{1, R::WindowChange{120, 40, 0, 0}, false},
        R{1, R::XonXoff{true}, false},
        R{1, R::Signal{"INT"}, false},
        R{1, R::Shell{}, true},
        R{1, R::Unknown{"auth-agent-req@openssh.com", bufferOf({9, 9})}, false},
    };
}

} // namespace

TEST(SSHMessageCodec, EveryWritableMessageDecodesBackToItself)
{
    for (const auto& message : everyWritableMessage()) {
        SCOPED_TRACE(message.description());
        const auto bytes = encode(message);
        Bytes leftover;
        const auto decoded = decode(bytes, &leftover);
        // Stops here on a missing message, because the lines below dereference it.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, message);
        EXPECT_TRUE(leftover.empty());
        // Encoding a second time also catches a difference that the equality operator might not
        // look at.
        EXPECT_EQ(encode(*decoded), bytes);
        EXPECT_EQ(bytes[0], message.number());
    }
}

// Compares with bytes written out by hand, because a round trip would still pass if writer and
// reader shared the same mistake. The DISCONNECT case, for example, is 1 + 4 + (4 + 1) + (4 + 0) =
// 14 bytes: number, reason, "x" and an empty language tag.
TEST(SSHMessageCodec, ByteExactBodies)
{
    struct Case { SSHMessage message; Bytes bytes; };
    // In the password case the 0 before the password says that this is no password change. In the
    // pty-req case an empty mode map still gives a string of one byte, the 0 that ends the list of
    // modes.
    const Case cases[] = {
        {M::VersionMessage{"SSH-2.0-x"}, concat({bytesOf("SSH-2.0-x"), {0x0D, 0x0A}})},
        {M::NewKeysMessage{}, {21}},
        {M::DisconnectMessage{2, "x", ""}, concat({{1}, uint32Bytes(2), sshString("x"), sshString("")})},
        {M::UserAuthRequestMessage{"u", "ssh-connection", M::UserAuthRequestMessage::KeyboardInteractive{""}},
         concat({{50}, sshString("u"), sshString("ssh-connection"), sshString("keyboard-interactive"), sshString(""), sshString("")})},
        {M::UserAuthRequestMessage{"u", "s", M::UserAuthRequestMessage::Password{"pw"}},
         concat({{50}, sshString("u"), sshString("s"), sshString("password"), {0}, sshString("pw")})},
        {M::GlobalRequestMessage{true, M::GlobalRequestMessage::TcpipForward{"a", 0}},
         concat({{80}, sshString("tcpip-forward"), {1}, sshString("a"), uint32Bytes(0)})},
        {M::ChannelExtendedDataMessage{7, 1, bufferOf({0x41})}, concat({{95}, uint32Bytes(7), uint32Bytes(1), sshString(Bytes{0x41})})},
        {M::ChannelRequestMessage{3, M::ChannelRequestMessage::PtyReq{"vt100", 80, 24, 0, 0, {}}, false},
         concat({{98}, uint32Bytes(3), sshString("pty-req"), {0}, sshString("vt100"), uint32Bytes(80), uint32Bytes(24),
                 uint32Bytes(0), uint32Bytes(0), sshString(Bytes{0})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.description());
        EXPECT_EQ(encode(c.message), c.bytes);
    }
    // Nine characters plus CR and LF. The version line has no number byte, which is why it is
    // missing from the round-trip samples.
    EXPECT_EQ(encode(M::VersionMessage{"SSH-2.0-x"}).size(), 11u);
}

TEST(SSHMessageCodec, IncompleteOrUnacceptableBodiesGiveNoMessage)
{
    // A KEXINIT body up to its last field: 16 cookie bytes, ten empty name lists and the
    // first-packet flag. The four reserved bytes are left off so that each use can add its own.
    const Bytes kexBody = concat({Bytes(16, 1), sshString(""), sshString(""), sshString(""), sshString(""), sshString(""),
                                  sshString(""), sshString(""), sshString(""), sshString(""), sshString(""), {0}});
    // Apart from the empty input, each case starts with a known number, so the reader must report
    // "no message" instead of throwing. Some bodies break off early, such as the last one, which
    // announces 5 bytes and brings 3. Others are complete but not accepted, such as the password
    // change and the hostbased method.
    const Bytes cases[] = {
        {},
        concat({{20}, kexBody, uint32Bytes(1)}),                // reserved field not zero
        concat({{20}, Bytes(15, 0)}),                           // short cookie
        concat({{50}, sshString("u"), sshString("s"), sshString("password"), {1}, sshString("old"), sshString("new")}),
        concat({{50}, sshString("u"), sshString("s"), sshString("hostbased")}),
        concat({{90}, sshString("session"), uint32Bytes(1), uint32Bytes(2)}),
        concat({{98}, uint32Bytes(1), sshString("xon-xoff"), {0}}),
        concat({{2}, uint32Bytes(5), bytesOf("abc")}),
    };
    for (const auto& bytes : cases) {
        Bytes leftover;
        EXPECT_FALSE(decode(bytes, &leftover).has_value());
        // The last case has 8 bytes, of which 7 must remain: the number is consumed, the partly
        // read body given back. Empty input is left out because subtracting 1 from a size of 0
        // would wrap around.
        if (!bytes.empty()) {
            EXPECT_EQ(leftover.size(), bytes.size() - 1) << "reader not back after the number byte";
        }
    }
    // The same body with a reserved field of zero decodes, so that field alone caused the refusal
    // above.
    EXPECT_TRUE(decode(concat({{20}, kexBody, uint32Bytes(0)}))->is<M::KeyExchangeMessage>());
}

// An unknown number throws, unlike a known number with a bad body, and the error carries the
// number. Bytes after a message without a body are left for the caller to judge.
TEST(SSHMessageCodec, UnknownNumbersThrowAndBodylessMessagesIgnoreTrailingBytes)
{
    for (int number : {0, 7, 49, 101, 255}) {
        try {
            decode({std::uint8_t(number), 1, 2});
            ADD_FAILURE() << number;
        } catch (const M::ParsingError& error) {
            EXPECT_EQ(error.unknownType(), number);
        }
    }
    Bytes leftover;
    EXPECT_TRUE(decode({52, 9, 9}, &leftover)->is<M::UserAuthSuccessMessage>());
    EXPECT_EQ(leftover, (Bytes{9, 9}));
}

TEST(SSHMessageCodec, MalformedBodiesThrowTheirErrors)
{
    struct Case { Bytes bytes; WireSSHError::ErrorType type; std::optional<std::string> diagnostics; };
    // Announces 65 prompts but contains none. Getting an error instead of "no message" shows that
    // the count is checked before any prompt is read.
    Bytes prompts65 = concat({{60}, sshString("name"), sshString(""), sshString(""), uint32Bytes(65)});
    // A case without diagnostics expects the error to have none. Port 70000 is above 65535, and
    // the text names both ports so that either can be recognised as the wrong one.
    const Case cases[] = {
        {prompts65, WireSSHError::ErrorType::invalidPacketFormat, std::nullopt},
        {concat({{61}, uint32Bytes(65)}), WireSSHError::ErrorType::invalidPacketFormat, std::nullopt},
        {concat({{90}, sshString("direct-tcpip"), uint32Bytes(1), uint32Bytes(2), uint32Bytes(3), sshString("h"),
                 uint32Bytes(70000), sshString("127.0.0.1"), uint32Bytes(22)}),
         WireSSHError::ErrorType::unknownPacketType, "Invalid port values: 70000 22"},
        {concat({{90}, sshString("x11"), uint32Bytes(1), uint32Bytes(2), uint32Bytes(3)}),
         WireSSHError::ErrorType::unknownPacketType, "Channel request with x11"},
    };
    for (const auto& c : cases) {
        auto buffer = bufferOf(c.bytes);
        try {
            readSSHMessage(buffer);
            ADD_FAILURE() << "no error";
        } catch (const WireSSHError& error) {
            EXPECT_EQ(error.type(), c.type);
            EXPECT_EQ(error.diagnostics(), c.diagnostics);
            // After an exception, too, the reader stands right behind the number byte.
            EXPECT_EQ(buffer.readerIndex(), 1u);
        }
    }
    // The originator must be a numeric address, so a host name there throws. The target "h" is not
    // the cause: the round-trip samples use a name in that place as well.
    EXPECT_THROW(decode(concat({{90}, sshString("direct-tcpip"), uint32Bytes(1), uint32Bytes(2), uint32Bytes(3),
                                sshString("h"), uint32Bytes(22), sshString("example.com"), uint32Bytes(22)})),
                 SSHSocketAddressError);
}

// Number 60 has two meanings, and the reader has to tell them apart from the body alone: an
// algorithm name with a matching key blob is a PK_OK, while three strings and a list of prompts
// are an INFO_REQUEST.
TEST(SSHMessageCodec, Number60IsReadAsPKOKOrInfoRequest)
{
    const auto ed = ed25519Key().publicKey();
    const auto p256 = p256Key().publicKey();
    auto pkok = decode(concat({{60}, sshString("ssh-ed25519"), sshString(keyBlob(ed))}));
    ASSERT_TRUE(pkok && pkok->is<M::UserAuthPKOKMessage>());
    EXPECT_EQ(pkok->as<M::UserAuthPKOKMessage>().key, ed);

    Bytes prompts64 = concat({{60}, sshString("Login"), sshString(""), sshString(""), uint32Bytes(64)});
    // 64 is the largest count accepted, as 65 throws. Each prompt is the broken UTF-8 pair C3 28
    // followed by an echo flag of 0.
    for (int i = 0; i < 64; ++i) prompts64 = concat({prompts64, sshString(Bytes{0xC3, 0x28}), {0}});
    auto info = decode(prompts64);
    ASSERT_TRUE(info && info->is<M::UserAuthInfoRequestMessage>());
    EXPECT_EQ(info->as<M::UserAuthInfoRequestMessage>().prompts.size(), 64u);
    // C3 needs a continuation byte and 28 is none, so C3 becomes the replacement character EF BF
    // BD and the "(" survives.
    EXPECT_EQ(info->as<M::UserAuthInfoRequestMessage>().prompts[0].prompt, "\xEF\xBF\xBD(");

    // The key blob disagrees with the name: no PK_OK, and too short for an INFO_REQUEST.
    EXPECT_FALSE(decode(concat({{60}, sshString("ssh-ed25519"), sshString(keyBlob(p256))})).has_value());
}

TEST(SSHMessageCodec, PublicKeyRequestsOfUnknownAlgorithmsAndMismatchedKeys)
{
    const auto key = ed25519Key();
    Bytes leftover;
    // "blob" is no readable key, yet the request decodes because the algorithm is unknown. The
    // signature has to be consumed as well, or it would show up in `leftover`.
    auto unknown = decode(concat({{50}, sshString("u"), sshString("ssh-connection"), sshString("publickey"), {1},
                                  sshString("rsa-sha2-512"), sshString("blob"), sshString("sig")}),
                          &leftover);
    ASSERT_TRUE(unknown.has_value());
    const auto& method = std::get<M::UserAuthRequestMessage::PublicKey>(unknown->as<M::UserAuthRequestMessage>().method);
    EXPECT_TRUE(std::holds_alternative<M::UserAuthRequestMessage::UnknownPublicKey>(method.type));
    EXPECT_TRUE(leftover.empty());

    // A known algorithm name with another type's key throws here, whereas the same mismatch under
    // number 60 merely gives no message.
    try {
        decode(concat({{50}, sshString("u"), sshString("ssh-connection"), sshString("publickey"), {0},
                       sshString("ecdsa-sha2-nistp256"), sshString(keyBlob(key.publicKey()))}));
        FAIL();
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.diagnostics(), "algorithm and key mismatch in user auth request");
    }
}

TEST(SSHMessageCodec, PeerDataTheProtocolLeavesOpenIsKept)
{
    // Extended data of another stream and channel requests we do not know
    // are passed up whole instead of failing the packet.
    auto extended = decode(concat({{95}, uint32Bytes(4), uint32Bytes(2), sshString("x")}));
    ASSERT_TRUE(extended.has_value());
    EXPECT_EQ(extended->as<M::ChannelExtendedDataMessage>().dataTypeCode, 2u);

    Bytes leftover;
    // An unknown request has no known layout, so all bytes after the want-reply flag become its
    // data and nothing is left over.
    auto request = decode(concat({{98}, uint32Bytes(1), sshString("x11-req"), {1}, bytesOf("DATA")}), &leftover);
    ASSERT_TRUE(request.has_value());
    const auto& unknown = std::get<M::ChannelRequestMessage::Unknown>(request->as<M::ChannelRequestMessage>().type);
    EXPECT_EQ(unknown.name, "x11-req");
    EXPECT_EQ(readable(unknown.data), bytesOf("DATA"));
    EXPECT_TRUE(leftover.empty());

    auto global = decode(concat({{80}, sshString("no-more-sessions@openssh.com"), {0}, Bytes{1, 2, 3, 4, 5}}));
    EXPECT_EQ(readable(std::get<M::GlobalRequestMessage::Unknown>(global->as<M::GlobalRequestMessage>().type).data),
              (Bytes{1, 2, 3, 4, 5}));
    // A success reply without a body is complete and gives an empty buffer, not a missing message.
    EXPECT_EQ(readable(decode({81})->as<M::RequestSuccessMessage>().buffer), Bytes{});
}

// Covers each kind of sample that carries user input or free data. The name in the sign-in request
// stays visible, which the last check confirms.
TEST(SSHMessageCodec, DescriptionsNeverShowSecrets)
{
    using U = M::UserAuthRequestMessage;
    const SSHMessage secrets[] = {
        M::UserAuthRequestMessage{"alice", "ssh-connection", U::Password{"hunter2"}},
        M::UserAuthInfoResponseMessage{{"hunter2", "123456"}},
        M::ChannelDataMessage{0, ByteBuffer::fromString("hunter2")},
        M::ChannelExtendedDataMessage{0, 1, ByteBuffer::fromString("hunter2")},
        M::IgnoreMessage{ByteBuffer::fromString("hunter2")},
    };
    for (const auto& message : secrets) {
        const auto text = message.description();
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("123456"), std::string::npos) << text;
    }
    EXPECT_NE(secrets[0].description().find("alice"), std::string::npos);
}

// Peer texts reach error descriptions (and from there the terminal and the log): bounded, and with control and
// direction-changing characters shown as escapes.
TEST(SSHMessageDescription, PeerTextsAreCappedAndEscaped)
{
    using M = SSHMessage;
    // The literal is split after \xae and \x9b because a hex escape takes in every hex digit that
    // follows, and both "e" and "2" are such digits. E2 80 AE reverses the text direction, and C2
    // 9B is a control character that starts terminal sequences.
    const std::string hostile = "ok\x1b]0;pwned\x07\r\n\xe2\x80\xae" "evil\xc2\x9b" "2J" + std::string(10000, 'x');
    const auto text = SSHMessage(M::DebugMessage{true, hostile, "en"}).description();
    // The limit holds for the whole description, although the text alone is over 10000 bytes long.
    EXPECT_LT(text.size(), 1200u) << text.size();
    for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << text;
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(text.find("ok\\x1b]0;pwned\\x07\\x0d\\x0a\\xe2\\x80\\xaeevil\\xc2\\x9b2J"), std::string::npos) << text;
    // The size given is that of the text before shortening and escaping: 25 bytes up to and
    // including "2J", plus 10000 times "x".
    EXPECT_NE(text.find("(10025 bytes)"), std::string::npos) << text;

    // Ordinary non-ASCII text must come through unchanged, so escaping every byte above 0x7F would
    // fail here.
    const auto plain = SSHMessage(M::DebugMessage{false, "caf\xc3\xa9", "en"}).description();
    EXPECT_NE(plain.find("\"caf\xc3\xa9\""), std::string::npos) << plain;
}

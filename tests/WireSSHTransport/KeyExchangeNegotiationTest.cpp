/*
 * Tests how two sides settle on algorithms and which messages the key exchange refuses. Most cases
 * have one machine create a KEXINIT, alter it, and feed it to another machine together with its
 * encoded payload, then look at the error, the state and the hash input. The decoded message and
 * the raw bytes are passed separately because the hash covers the bytes as received. The signature
 * test goes below the machine and drives the exchange object directly with a fixed pair of keys.
 */
#include "ConnectionHarness.h"

#include "WireSSH/KeyExchange/EVPKeyAgreementPrivateKey.h"
#include "WireSSH/KeyExchange/EllipticCurveKeyExchange.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"
#include "ThrownErrorType.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;
using Machine = SSHKeyExchangeStateMachine;

namespace {

// An empty list leaves the built-in methods in place, and a list with one name fixes the method.
SSHConnectionRole client(std::vector<std::string> kex = {})
{
    SSHClientConfiguration configuration(std::make_shared<ScriptedClientDelegate>(), std::make_shared<RecordingHostKeyDelegate>());
    configuration.keyExchangeAlgorithmsForTesting = std::move(kex);
    return SSHConnectionRole::client(configuration);
}

// The delegate that denies everyone will do, since these tests end before authentication begins.
SSHConnectionRole server(int hostKey = 0)
{
    return SSHConnectionRole::server(SSHServerConfiguration({makeHostKey(hostKey)}, std::make_shared<DenyAllServerAuthDelegate>()));
}

// Gives the encoded form that handleKeyExchange takes next to the decoded message.
ByteBuffer payloadOf(const M::KeyExchangeMessage& message)
{
    ByteBuffer buffer;
    writeSSHMessage(buffer, message);
    return buffer;
}

// An RSA host key the test signs with itself, since the library only verifies RSA.
struct RSAHostKey {
    // This object owns the key and frees it in its destructor. Pass it by reference, since a copy
    // would free the same key again.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    ~RSAHostKey() { EVP_PKEY_free(key); }

    WireSSHPublicKey publicKey() const
    {
        // Given null pointers, the calls below allocate the numbers, so they have to be freed here
        // once their bytes are copied out.
        BIGNUM *n = nullptr, *e = nullptr;
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
        Bytes modulus(BN_num_bytes(n)), exponent(BN_num_bytes(e));
        BN_bn2bin(n, modulus.data());
        BN_bn2bin(e, exponent.data());
        BN_free(n);
        BN_free(e);
        return WireSSHPublicKey(VorelRSAPublicKey{modulus, exponent});
    }

    // The digest decides how the message is signed, while the algorithm is just the label on the
    // result. The caller has to keep the two in step.
    WireSSHSignature sign(const Bytes& message, const char* digest, VorelRSAAlgorithm algorithm) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::size_t length = 0;
        EVP_DigestSignInit_ex(ctx, nullptr, digest, nullptr, nullptr, key, nullptr);
        // With no output buffer this call reports the size needed. The second call does the
        // signing and sets the actual length.
        EVP_DigestSign(ctx, nullptr, &length, message.data(), message.size());
        Bytes signature(length);
        EVP_DigestSign(ctx, signature.data(), &length, message.data(), message.size());
        EVP_MD_CTX_free(ctx);
        return WireSSHSignature::rsa(algorithm, signature);
    }
};

} // namespace

TEST(KeyExchangeNegotiation, OurKexInitOffersWhatTheConfigurationHolds)
{
    const auto message = Machine(client(), inlineExecutor(), ByteBuffer(), std::nullopt).createKeyExchangeMessage();
    // The strict key exchange marker travels in the method list and stands last, behind the real
    // methods.
    EXPECT_EQ(message.keyExchangeAlgorithms,
              (std::vector<std::string>{"ecdh-sha2-nistp384", "ecdh-sha2-nistp256", "ecdh-sha2-nistp521", "curve25519-sha256",
                                        "curve25519-sha256@libssh.org", "diffie-hellman-group14-sha1", "kex-strict-c-v00@openssh.com"}));
    EXPECT_EQ(message.serverHostKeyAlgorithms,
              (std::vector<std::string>{"ssh-ed25519", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp521",
                                        "rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"}));
    EXPECT_EQ(message.encryptionAlgorithmsClientToServer, (std::vector<std::string>{"aes256-gcm@openssh.com", "aes128-gcm@openssh.com"}));
    EXPECT_EQ(message.macAlgorithmsServerToClient, (std::vector<std::string>{"hmac-sha2-256"}));
    EXPECT_EQ(message.compressionAlgorithmsClientToServer, (std::vector<std::string>{"none"}));
    EXPECT_TRUE(message.languagesClientToServer.empty());
    EXPECT_EQ(message.cookie.readableBytes(), 16u);

    // A server may offer only host keys it holds, so a single nistp384 key gives a single name,
    // unlike the client's list of everything it can verify.
    const auto serverMessage = Machine(server(2), inlineExecutor(), ByteBuffer(), std::nullopt).createKeyExchangeMessage();
    EXPECT_EQ(serverMessage.serverHostKeyAlgorithms, (std::vector<std::string>{"ecdsa-sha2-nistp384"}));
    EXPECT_EQ(serverMessage.keyExchangeAlgorithms.back(), "kex-strict-s-v00@openssh.com");
    // Passing a session identifier makes this a later exchange on a running connection. The marker
    // belongs to the first exchange and is left out.
    const auto rekey = Machine(client(), inlineExecutor(), ByteBuffer(), ByteBuffer::fromString("sid")).createKeyExchangeMessage();
    EXPECT_NE(rekey.keyExchangeAlgorithms.back(), "kex-strict-c-v00@openssh.com");
}

TEST(KeyExchangeNegotiation, FailuresAndTheExchangeHashTakesThePeersBytesAsReceived)
{
    Machine machine(client(), inlineExecutor(), ByteBuffer(), std::nullopt);
    auto peer = Machine(server(), inlineExecutor(), ByteBuffer(), std::nullopt).createKeyExchangeMessage();

    auto noMAC = peer;
    // A common MAC is required even though the AES-GCM ciphers offered here do not use a separate
    // one.
    noMAC.macAlgorithmsClientToServer = noMAC.macAlgorithmsServerToClient = {"hmac-sha1"};
    auto noCipher = peer;
    // One direction without a common cipher is enough to fail, even though the other direction
    // would still match.
    noCipher.encryptionAlgorithmsServerToClient = {"aes128-ctr"};
    auto noKex = peer;
    noKex.keyExchangeAlgorithms = {"sntrup761x25519-sha512@openssh.com"};
    for (const auto& refused : {noMAC, noCipher, noKex}) {
        // A new machine for each case, so that one refusal cannot influence the next.
        Machine fresh(client(), inlineExecutor(), ByteBuffer(), std::nullopt);
        EXPECT_EQ(errorType([&] { fresh.handleKeyExchange(refused, payloadOf(refused)); }),
                  WireSSHError::ErrorType::keyExchangeNegotiationFailure);
        // A failed negotiation must leave no trace: the machine is still idle, and no part of the
        // refused message has entered the hash input.
        EXPECT_TRUE(std::holds_alternative<Machine::Idle>(fresh.state()));
        EXPECT_EQ(fresh.exchangeHashInput().readableBytes(), 0u);
    }

    // A peer writing empty names and a boolean of 2: its bytes, not a re-encoding, are hashed.
    auto odd = payloadOf(peer);
    Bytes raw = readable(odd);
    Bytes kexList;
    for (std::size_t i = 0; i < peer.keyExchangeAlgorithms.size(); ++i) {
        const auto& name = peer.keyExchangeAlgorithms[i];
        kexList.insert(kexList.end(), name.begin(), name.end());
        kexList.push_back(',');
        // A second comma after the first name puts an empty name into the list, as in "a,,b".
        if (i == 0) kexList.push_back(',');
    }
    kexList.pop_back();
    // The first 17 bytes are the message number and the 16-byte cookie. The altered list follows
    // them with a new length prefix.
    Bytes rebuilt = concat({Bytes(raw.begin(), raw.begin() + 17), sshString(kexList)});
    // Finds the end of the original list: 17 bytes, 4 for its length, then the names with a comma
    // between them. Each name adds its size plus one, and the last has no comma, hence n - 1.
    std::size_t offset = 17 + 4 + [&] { std::size_t n = 0; for (auto& s : peer.keyExchangeAlgorithms) n += s.size() + 1; return n - 1; }();
    rebuilt.insert(rebuilt.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset), raw.end());
    auto decodedBuffer = bufferOf(rebuilt);
    const auto decoded = readSSHMessage(decodedBuffer);
    ASSERT_TRUE(decoded.has_value());
    // Decoding drops the empty name, so encoding the message again would lose a comma. That makes
    // the two byte strings differ and gives the check below its meaning.
    EXPECT_EQ(decoded->as<M::KeyExchangeMessage>().keyExchangeAlgorithms, peer.keyExchangeAlgorithms);
    // Takes a new buffer because reading the message above has consumed the other one.
    machine.handleKeyExchange(decoded->as<M::KeyExchangeMessage>(), bufferOf(rebuilt));
    const auto input = readable(machine.exchangeHashInput());
    const auto expectedTail = sshString(rebuilt);
    ASSERT_GE(input.size(), expectedTail.size());
    // The server's payload comes after the client's in the hash input, so it is looked for at the
    // end.
    EXPECT_EQ(Bytes(input.end() - static_cast<std::ptrdiff_t>(expectedTail.size()), input.end()), expectedTail);
}

TEST(KeyExchangeNegotiation, AServerDropsExactlyOneInitAfterAWrongGuess)
{
    Machine serverMachine(server(), inlineExecutor(), ByteBuffer(), std::nullopt);
    // The server sends its own KEXINIT first, so that the next message it handles finishes the
    // negotiation.
    serverMachine.sendKeyExchange(serverMachine.createKeyExchangeMessage());
    Machine clientMachine(client({"curve25519-sha256"}), inlineExecutor(), ByteBuffer(), std::nullopt);
    auto guessing = clientMachine.createKeyExchangeMessage();
    // Announces that an init follows at once, based on a guess. The two sides' first choices
    // differ, which makes the guess wrong although curve25519-sha256 is what they settle on.
    guessing.firstKexPacketFollows = true;
    serverMachine.handleKeyExchange(guessing, payloadOf(guessing));
    EXPECT_TRUE(std::holds_alternative<Machine::AwaitingKeyExchangeInitInvalidGuess>(serverMachine.state()));
    EVPKeyAgreementPrivateKey key(EVPKeyAgreementPrivateKey::Curve::curve25519);
    const M::KeyExchangeECDHInitMessage init{ByteBuffer::fromBytes(key.publicValue())};
    // The same message is handed over twice. The first is dropped as the wrong guess and gives no
    // reply, and the second is answered. Dropping more than one would leave the client waiting.
    EXPECT_FALSE(serverMachine.handleKeyExchangeInit(init).has_value());
    EXPECT_TRUE(serverMachine.handleKeyExchangeInit(init).has_value());
}

// One RSA key serves three signature algorithms, so matching the kind of key is not enough: the
// signature must also carry the negotiated name.
TEST(KeyExchangeNegotiation, HostKeyAndSignatureMustBeOfTheNegotiatedKind)
{
    RSAHostKey rsa;
    EVPKeyAgreementPrivateKey serverKey(EVPKeyAgreementPrivateKey::Curve::curve25519);
    EllipticCurveKeyExchange exchange(std::make_unique<EVPKeyAgreementPrivateKey>(EVPKeyAgreementPrivateKey::Curve::curve25519),
                                      true, std::nullopt);
    const ExpectedKeySizes sizes{12, 32, 16};
    auto replyWith = [&](const WireSSHSignature& signature) {
        return M::KeyExchangeECDHReplyMessage{rsa.publicKey(), ByteBuffer::fromBytes(serverKey.publicValue()), signature};
    };
    auto attempt = [&](const WireSSHSignature& signature, const char* negotiated) {
        // Built anew for each attempt, so the hashed bytes start out the same whatever the call
        // does to the buffer.
        ByteBuffer input = ByteBuffer::fromString("identification lines and KEXINITs");
        exchange.receiveServerKeyExchangePayload(replyWith(signature), input, sizes, negotiated);
    };
    // Learn H from a first attempt; the inputs and keys stay the same, so H does too.
    const auto placeholder = WireSSHSignature::rsa(VorelRSAAlgorithm::rsaSHA2_512, Bytes(256, 1));
    // The signature is checked after the hash has been computed, so the hash can be read even
    // though this attempt fails.
    EXPECT_EQ(errorType([&] { attempt(placeholder, "rsa-sha2-512"); }), WireSSHError::ErrorType::invalidExchangeHashSignature);
    const auto hash = exchange.exchangeHash();
    ASSERT_EQ(hash.size(), 32u);

    const auto sha512 = rsa.sign(hash, "SHA512", VorelRSAAlgorithm::rsaSHA2_512);
    const auto sha1 = rsa.sign(hash, "SHA1", VorelRSAAlgorithm::sshRSA);
    EXPECT_NO_THROW(attempt(sha512, "rsa-sha2-512"));
    EXPECT_NO_THROW(attempt(sha1, "ssh-rsa"));
    // The SHA-1 signature is genuine and was accepted under its own name just above. It is refused
    // here because a stronger algorithm had been negotiated.
    EXPECT_EQ(errorType([&] { attempt(sha1, "rsa-sha2-512"); }), WireSSHError::ErrorType::invalidExchangeHashSignature);
    EXPECT_EQ(errorType([&] { attempt(sha1, "rsa-sha2-256"); }), WireSSHError::ErrorType::invalidExchangeHashSignature);
}

// Lets a normal exchange run up to the server's reply, then swaps the host key in it.
TEST(KeyExchangeNegotiation, AHostKeyOfAnotherKindIsRefusedBeforeAnythingIsComputed)
{
    Machine serverMachine(server(1), inlineExecutor(), ByteBuffer(), std::nullopt);
    Machine clientMachine(client({"curve25519-sha256"}), inlineExecutor(), ByteBuffer(), std::nullopt);
    const auto c = clientMachine.createKeyExchangeMessage(), s = serverMachine.createKeyExchangeMessage();
    clientMachine.sendKeyExchange(c);
    serverMachine.sendKeyExchange(s);
    auto init = clientMachine.handleKeyExchange(s, payloadOf(s));
    // The client records the init as sent, and the same message is later given to the server, so
    // both stay in step.
    clientMachine.sendKeyExchangeInit((*init)[0].as<M::KeyExchangeECDHInitMessage>());
    serverMachine.handleKeyExchange(c, payloadOf(c));
    auto reply = (*serverMachine.handleKeyExchangeInit((*init)[0].as<M::KeyExchangeECDHInitMessage>()))[0].as<M::KeyExchangeECDHReplyMessage>();
    // The server negotiated with an nistp256 key, and the reply now carries an Ed25519 one.
    reply.hostKey = makeHostKey(0).publicKey();
    try {
        clientMachine.handleKeyExchangeReply(reply);
        FAIL();
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.diagnostics(), "Expected ecdsa-sha2-nistp256, got ssh-ed25519");
    }
    // The refusal leaves the state where it was. No keys exist yet, so a NEWKEYS from the peer
    // must be rejected too.
    EXPECT_TRUE(std::holds_alternative<Machine::KeyExchangeInitSent>(clientMachine.state()));
    EXPECT_THROW(clientMachine.handleNewKeys(), Machine::SSHKeyExchangeError);
}

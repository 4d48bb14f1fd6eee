// The AES-CTR schemes, the sign-in policy and host-key trust against OpenSSH's
// sshd, through the library's connection state machine.
#include "SSH/AESCTRTransportProtection.h"
#include "SSH/HostKeyStore.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/UserAuthDelegate.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "StateMachineClient.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"
#include "support/DropbearFixture.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace vorel;
using vorel::test::DropbearFixture;
using vorel::test::DropbearOptions;
using vorel::test::SshdFixture;
using vorel::test::SshdOptions;
using M = wiressh::SSHMessage;

namespace {

// Trusts every new key and counts the questions of every key exchange.
class CountingHostKeyDelegate : public wiressh::WireSSHClientServerAuthenticationDelegate {
public:
    CountingHostKeyDelegate(const std::string& host, int port, HostKeyStore& store) : inner_(host, port, store) {}
    void validateHostKey(const wiressh::WireSSHPublicKey& key, wiressh::SSHPromise<void> promise) override
    {
        ++validations;
        inner_.validateHostKey(key, std::move(promise));
    }
    std::atomic<int> validations {0};

private:
    VorelHostKeyDelegate inner_;
};

struct Connection {
    std::shared_ptr<CountingHostKeyDelegate> hostKeys;
    std::shared_ptr<UserAuthDelegate> userAuth;
    std::unique_ptr<test::StateMachineClient> client;
};

template <class Server>
Connection connect(const Server& server, HostKeyStore& store, std::shared_ptr<UserAuthDelegate> userAuth,
                   wiressh::WireSSHTransportProtectionSchemes schemes)
{
    Connection c;
    c.hostKeys = std::make_shared<CountingHostKeyDelegate>(server.host(), server.port(), store);
    c.userAuth = std::move(userAuth);
    wiressh::SSHClientConfiguration configuration(c.userAuth, c.hostKeys, nullptr, std::move(schemes));
    c.client = std::make_unique<test::StateMachineClient>(server.host(), server.port(), std::move(configuration));
    return c;
}

Connection connect(const SshdFixture& sshd, HostKeyStore& store, const std::string& keyPath,
                   const wiressh::WireSSHTransportProtectionScheme& scheme)
{
    auto userAuth = std::make_shared<UserAuthDelegate>(
        sshd.userName(), std::nullopt,
        std::vector<wiressh::WireSSHPrivateKey> {parseOpenSSHPrivateKey(test::readTextFile(keyPath))}, nullptr,
        nullptr, nullptr);
    return connect(sshd, store, std::move(userAuth), {scheme});
}

struct TrustEveryKey {
    TrustEveryKey()
    {
        VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    }
    ~TrustEveryKey() { VorelHostKeyDelegate::setAsker(nullptr); }
};

} // namespace

TEST(LegacyTransportAgainstSshd, everyCipherAndMACSignsIn)
{
    SshdOptions options;
    options.config = {"Ciphers aes128-ctr,aes192-ctr,aes256-ctr", "MACs hmac-sha2-256,hmac-sha2-512,hmac-sha1"};
    SshdFixture sshd(options);
    const auto key = sshd.generateUserKey("ecdsa");
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    TrustEveryKey trust;

    for (const auto& scheme : legacyTransportProtections()) {
        SCOPED_TRACE(scheme.cipherName + " " + scheme.macName.value_or(""));
        Connection c = connect(sshd, store, key.privatePath, scheme);
        EXPECT_TRUE(c.client->runUntil([&] { return c.client->authenticated(); })) << c.client->failureText();
        EXPECT_EQ(c.hostKeys->validations, 1);
    }
    EXPECT_EQ(store.serializedLines().size(), 1u) << "one host key remembered, the first time";
}

TEST(LegacyTransportAgainstSshd, aServerStartedReExchangeDuringTrafficKeepsTheConnection)
{
    SshdOptions options;
    options.config = {"Ciphers aes256-ctr,aes128-ctr", "MACs hmac-sha2-512,hmac-sha1", "RekeyLimit 256K"};
    SshdFixture sshd(options);
    const auto key = sshd.generateUserKey("ed25519");
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    TrustEveryKey trust;

    for (const std::size_t index : {std::size_t(1), std::size_t(8)}) {
        const auto& scheme = legacyTransportProtections()[index];
        SCOPED_TRACE(scheme.cipherName + " " + scheme.macName.value_or(""));
        Connection c = connect(sshd, store, key.privatePath, scheme);
        ASSERT_TRUE(c.client->runUntil([&] { return c.client->authenticated(); })) << c.client->failureText();

        // A megabyte of IGNORE traffic; sshd re-keys after each 256 KiB.
        const auto payload = net::ByteBuffer::fromBytes(std::vector<std::uint8_t>(16 * 1024, 0x5A));
        for (int i = 0; i < 64; ++i) {
            c.client->send(M::IgnoreMessage {payload});
            ASSERT_TRUE(c.client->pumpOnce()) << c.client->failureText();
        }
        ASSERT_TRUE(c.client->runUntil([&] {
            return c.hostKeys->validations >= 3
                && c.client->stateMachine().state() == wiressh::SSHConnectionStateMachine::State::active;
        })) << c.client->failureText();

        // Both directions still work under the latest keys: a request the
        // server must answer.
        c.client->send(M::GlobalRequestMessage {true, M::GlobalRequestMessage::Unknown {"keepalive@openssh.com", {}}});
        EXPECT_TRUE(c.client->runUntil([&] { return c.client->globalResponses() == 1; })) << c.client->failureText();
    }
}

TEST(LegacyTransportAgainstSshd, dropbearWithoutAESGCMSignsInWithATypedPasswordAfterAWrongStoredOne)
{
    DropbearOptions options;
    options.password = "right horse";
    DropbearFixture dropbear(options);
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    TrustEveryKey trust;

    // The terminal's list: the library's AES-GCM schemes, then the nine AES-CTR ones.
    auto schemes = wiressh::Constants::bundledTransportProtectionSchemes();
    schemes.insert(schemes.end(), legacyTransportProtections().begin(), legacyTransportProtections().end());

    int rejections = 0;
    auto userAuth = std::make_shared<UserAuthDelegate>(
        dropbear.userName(), "wrong horse", std::vector<wiressh::WireSSHPrivateKey> {},
        [](UserAuthDelegate::PasswordAnswer answer) { answer(std::string("right horse")); }, nullptr,
        [&rejections] { ++rejections; });
    Connection c = connect(dropbear, store, userAuth, schemes);
    ASSERT_TRUE(c.client->runUntil([&] { return c.client->authenticated(); })) << c.client->failureText() << dropbear.log();
    EXPECT_EQ(rejections, 1);
    EXPECT_EQ(userAuth->passwordAttempts(), 2);
    EXPECT_EQ(userAuth->lastOfferedTypedPassword(), "right horse") << "the accepted answer, ready for the cache";
}

/*
 * Signs in to real sshd processes and to a scripted server, covering host-key types, key exchanges
 * and user authentication methods. The tests share one path: start a server fixture with the
 * credentials it should accept, connect an SSHTestClient offering the matching ones, and wait for
 * authentication, printing the client's first error on failure. The parameterised test also checks
 * which host key the client was shown and that strict key exchange is in force.
 */
#include "SSHTestClient.h"

#include "WireSSH/KeyExchange/ECDSAPrivateKey.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "support/AsyncSSHServerFixture.h"
#include "support/SshKeyPair.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using namespace vorel::test;

namespace {

using Offer = WireSSHUserAuthenticationOffer;

// hostKeyAlgorithm and keyPrefix differ for RSA: rsa-sha2-512 and rsa-sha2-256 name signature
// algorithms, while the key itself is still of type ssh-rsa. Ed25519 keys have one fixed size,
// hence 0 bits.
struct HostKeyCase {
    const char* name;
    const char* keyType; // ssh-keygen -t
    int bits;
    const char* hostKeyAlgorithm; // what sshd is told to offer
    const char* keyPrefix;        // what the client must have been shown
    friend void PrintTo(const HostKeyCase& c, std::ostream* out) { *out << c.name; }
};

const HostKeyCase hostKeyCases[] = {
    {"ed25519", "ed25519", 0, "ssh-ed25519", "ssh-ed25519"},
    {"ecdsa256", "ecdsa", 256, "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256"},
    {"ecdsa384", "ecdsa", 384, "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384"},
    {"ecdsa521", "ecdsa", 521, "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521"},
    {"rsaSha512", "rsa", 2048, "rsa-sha2-512", "ssh-rsa"},
    {"rsaSha256", "rsa", 2048, "rsa-sha2-256", "ssh-rsa"},
};

const char* const keyExchanges[] = {
    "ecdh-sha2-nistp384", "ecdh-sha2-nistp256", "ecdh-sha2-nistp521",
    "curve25519-sha256",  "curve25519-sha256@libssh.org", "diffie-hellman-group14-sha1",
};

// One instance runs per host key, and the exchanges are looped over inside it, so a single sshd
// serves six connections. Six host-key cases make 36 sign-ins in all.
class EveryKeyExchange : public testing::TestWithParam<HostKeyCase> {};

} // namespace

// Each host-key type against each key-exchange method, each time signed in with a library key and with
// strict key exchange in force.
TEST_P(EveryKeyExchange, ReachesSignInWithEveryMethod)
{
    const HostKeyCase& hostKey = GetParam();
    const auto keys = makeTempDir("hostkey");
    const auto pair = SshKeyPair::generate(keys, hostKey.keyType, "host", "", hostKey.bits);
    SshdOptions options;
    options.hostKeyTypes = {};
    // The plus sign adds to sshd's default list instead of replacing it. Current OpenSSH servers
    // leave this SHA-1 method out by default, so its round would find no common algorithm without
    // this line.
    options.config = {"HostKey " + pair.privatePath, std::string("HostKeyAlgorithms ") + hostKey.hostKeyAlgorithm,
                      "KexAlgorithms +diffie-hellman-group14-sha1"};
    SshdFixture sshd(options);
    const auto userKey = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    sshd.authorize(userKey.publicKey().openSSHPublicKeyText());

    for (const char* exchange : keyExchanges) {
        SCOPED_TRACE(exchange);
        auto configuration = clientConfiguration(sshd.userName(), {Offer::PrivateKey(userKey)});
        // With a single method on offer, negotiation cannot fall back to another, so a successful
        // sign-in proves this one works.
        configuration.keyExchangeAlgorithmsForTesting = {exchange};
        SSHTestClient client(sshd.host(), sshd.port(), std::move(configuration));
        ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();
        // Must be an ASSERT, because the next lines dereference the optional.
        ASSERT_TRUE(client.hostKeys()->lastKey());
        EXPECT_EQ(client.hostKeys()->lastKey()->keyPrefix(), hostKey.keyPrefix);
        // Comparing the whole key, not just its type, shows that the client was given the key
        // generated above.
        EXPECT_EQ(client.hostKeys()->lastKey()->openSSHPublicKeyText(), publicKeyLine(pair.publicLine));
        // The state machine is in use on the event loop, so it is read there; reading it from the
        // test thread would be a data race.
        EXPECT_TRUE(client.onLoop([&] { return client.handler()->stateMachine().strictKeyExchange(); }));
    }
}

// Test names may hold only letters, digits and underscores, which is why the cases have names such
// as rsaSha512 besides their algorithm strings.
INSTANTIATE_TEST_SUITE_P(SSHSignIn, EveryKeyExchange, testing::ValuesIn(hostKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SSHSignIn, PublicKeysOfEveryCurveMadeByTheLibrary)
{
    SshdFixture sshd;
    const std::vector<std::pair<const char*, WireSSHPrivateKey>> keys = {
        {"ed25519", WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate())},
        {"p256", WireSSHPrivateKey::initP256Key(ECDSAPrivateKey::generate(ECCurve::p256))},
        {"p384", WireSSHPrivateKey::initP384Key(ECDSAPrivateKey::generate(ECCurve::p384))},
        {"p521", WireSSHPrivateKey::initP521Key(ECDSAPrivateKey::generate(ECCurve::p521))},
    };
    // The server keeps the keys authorised in earlier rounds, but each client offers only its own,
    // so a success cannot be owed to another curve's key.
    for (const auto& [name, key] : keys) {
        SCOPED_TRACE(name);
        sshd.authorize(key.publicKey().openSSHPublicKeyText());
        SSHTestClient client(sshd.host(), sshd.port(), clientConfiguration(sshd.userName(), {Offer::PrivateKey(key)}));
        EXPECT_TRUE(client.waitForAuthentication()) << client.firstError();
    }
    // A key the server does not know gets nowhere.
    const auto stranger = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    SSHTestClient refused(sshd.host(), sshd.port(), clientConfiguration(sshd.userName(), {Offer::PrivateKey(stranger)}));
    // Either a recorded error or the end of the 3 seconds gives false here; the short limit keeps
    // the expected refusal from taking the default 30.
    EXPECT_FALSE(refused.waitForAuthentication(3s));
}

TEST(SSHSignIn, PasswordAgainstSshdWithATestAccount)
{
    SshdOptions options;
    options.password = "s3cret-Pass";
    SshdFixture sshd(options);
    SSHTestClient client(sshd.host(), sshd.port(),
                         clientConfiguration(sshd.userName(), {Offer::Password{"s3cret-Pass"}}));
    EXPECT_TRUE(client.waitForAuthentication()) << client.firstError();
}

TEST(SSHSignIn, PasswordKeyboardInteractivePartialSuccessAndBannerAgainstTheScriptedServer)
{
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    struct Case {
        const char* name;
        AsyncSSHServerOptions options;
        std::vector<Offer::Offer> offers;
        std::vector<std::string> banners;
    };
    std::vector<Case> cases;
    {
        AsyncSSHServerOptions o;
        o.passwords = {{"alice", "pw-1"}};
        cases.push_back({"password", o, {Offer::Password{"pw-1"}}, {}});
    }
    {
        AsyncSSHServerOptions o;
        // The rounds ask one, zero and two questions and list as many answers. The middle one
        // checks that a round without prompts does not stall the exchange.
        o.keyboardInteractive = std::vector<KeyboardInteractiveRound>{
            {"first", "type it", {{"Password: ", false}}, {"pw-2"}},
            {"nothing to ask", "", {}, {}},
            {"second", "again", {{"Password again: ", false}, {"Shown: ", true}}, {"pw-2", ""}},
        };
        cases.push_back({"keyboard-interactive rounds", o, {Offer::KeyboardInteractive{Offer::Password{"pw-2"}}}, {}});
    }
    {
        AsyncSSHServerOptions o;
        o.publicKeys = {key.publicKey().openSSHPublicKeyText()};
        o.passwords = {{"alice", "pw-3"}};
        // Two stages mean the key alone is not enough. The delegate hands out the key first and
        // the password when asked again, so the order of the offers below has to match the stages.
        o.stages = {{"publickey"}, {"password"}};
        o.banner = "Authorized use only\n";
        cases.push_back({"partial success and banner", o, {Offer::PrivateKey(key), Offer::Password{"pw-3"}},
                         {"Authorized use only\n"}});
    }
    // Each case gets a fresh server, so accepted credentials and banners do not carry over.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncSSHServerFixture server(c.options);
        SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", c.offers));
        EXPECT_TRUE(client.waitForAuthentication()) << client.firstError() << "\n" << server.log();
        // Also checks that the first two cases, which expect an empty list, record no banner.
        EXPECT_EQ(client.recorder()->banners, c.banners);
    }
}

/*
 * Logs in to a real sshd with a key the library generated, runs one command and checks its output,
 * error output, exit status and close. The recorder collects the channel's events and is read once
 * the channel is inactive. The login passes only if sshd accepts the library's public key text.
 */
#include "SSHTestClient.h"

#include "WireSSH/KeyExchange/ECDSAPrivateKey.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using vorel::test::SshdFixture;
using vorel::test::SshdOptions;

namespace {

using Offer = WireSSHUserAuthenticationOffer;

WireSSHPrivateKey ed25519Key() { return WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate()); }

// A key made by the library, authorized on `sshd` in the library's own OpenSSH text form.
WireSSHPrivateKey authorizedKey(SshdFixture& sshd, WireSSHPrivateKey key)
{
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    return key;
}

} // namespace

TEST(SSHConnection, ExecRunsACommandAndReportsDataExitStatusEndAndClose)
{
    SshdFixture sshd;
    // The key has to be authorized before the client connects, since the client offers it during
    // login.
    const auto key = authorizedKey(sshd, ed25519Key());
    SSHTestClient client(sshd.host(), sshd.port(), clientConfiguration(sshd.userName(), {Offer::PrivateKey(key)}));
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();

    auto recorder = std::make_shared<ChannelRecorder>();
    auto channel = client.exec("echo hi; echo oops >&2", recorder);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(recorder->waitUntilInactive());
    EXPECT_EQ(recorder->output(), "hi\n");
    EXPECT_EQ(recorder->errorOutput(), "oops\n");
    EXPECT_EQ(recorder->exitStatus(), 0);
    EXPECT_TRUE(recorder->errors().empty());
    EXPECT_TRUE(channel->closeFuture().waitFor(5s).has_value());
    EXPECT_TRUE(client.recorder()->errorList().empty());
    // Strict key exchange takes both ends, so this also needs an sshd that supports it.
    EXPECT_TRUE(client.handler()->stateMachine().strictKeyExchange());
}

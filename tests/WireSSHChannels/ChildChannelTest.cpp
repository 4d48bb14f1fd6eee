/*
 * Exercises child channels against a running sshd and checks how they end: repeated and early
 * closes, late writes, half closure, tunnels and refused opens, with the exact error each future
 * and each recorder receives. The fixture signs in one client per test, open() starts a channel
 * with a setup step, and opened() waits for it. Setup steps and onLoop() bodies run on the
 * client's event loop, while the waits belong on the test thread, since a wait on the loop would
 * hold up the very work it waits for.
 */
#include "SSHTestClient.h"

#include "Net/ChannelError.h"
#include "Net/ChannelOption.h"
#include "WireSSH/Channels/SSHChildChannelOptions.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "support/Loopback.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;
using namespace vorel::test;
using vorel::net::Channel;
using vorel::net::CloseMode;

namespace {

using Offer = WireSSHUserAuthenticationOffer;

class ChildChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
        sshd.authorize(key.publicKey().openSSHPublicKeyText());
        client = std::make_unique<SSHTestClient>(sshd.host(), sshd.port(),
                                                 clientConfiguration(sshd.userName(), {Offer::PrivateKey(key)}));
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on a
        // signed-in client.
        ASSERT_TRUE(client->waitForAuthentication()) << client->firstError();
    }

    // A channel of `type` whose initializer runs `setUp` (on the loop, before the channel is opened).
    vorel::net::Future<std::shared_ptr<Channel>> open(SSHChannelType type, std::shared_ptr<ChannelRecorder> recorder,
                                                      std::function<void(Channel&)> setUp)
    {
        auto promise = client->loop()->makePromise<std::shared_ptr<Channel>>();
        // Captures copies because open() returns before this task need have run. Locals that setUp
        // itself refers to must live until the channel has opened, which waiting through opened()
        // ensures.
        client->loop()->execute([this, promise, type, recorder, setUp] {
            client->handler()->createChannel(
                promise, type, [recorder, setUp](const std::shared_ptr<Channel>& channel, const SSHChannelType&) {
                    // Added ahead of setUp, so the recorder is already in the pipeline for
                    // whatever setUp triggers.
                    channel->pipeline().addLast(recorder);
                    setUp(*channel);
                    return channel->eventLoop()->makeSucceededFuture();
                });
        });
        return promise.future();
    }

    // Declared before the client so that it is destroyed after it.
    SshdFixture sshd;
    std::unique_ptr<SSHTestClient> client;
};

// Records a failure or time-out and then gives null, so callers must check the result before using
// it.
std::shared_ptr<Channel> opened(vorel::net::Future<std::shared_ptr<Channel>> future)
{
    auto result = future.waitFor(20s);
    EXPECT_TRUE(result && result->isSuccess()) << (result ? describe(result->error()) : "time-out");
    return result && result->isSuccess() ? result->value() : nullptr;
}

SSHChannelData text(const std::string& s)
{
    return SSHChannelData{SSHChannelData::DataType::channel, vorel::net::ByteBuffer::fromString(s)};
}

} // namespace

TEST_F(ChildChannelTest, ClosingTheOutputTwiceEndsTheChannel)
{
    auto recorder = std::make_shared<ChannelRecorder>();
    auto channel = client->exec("cat", recorder);
    ASSERT_TRUE(channel);
    // Once this is through, the peer's window is open.
    ASSERT_TRUE(channel->writeAndFlush(text("abc")).waitFor(10s)->isSuccess());
    // All three calls run in one loop task, so nothing from the peer can be handled between them.
    // The first close sends the end-of-file, and the other two calls then find the output ended.
    auto results = client->onLoop([&] {
        auto first = channel->close(CloseMode::output);
        auto second = channel->close(CloseMode::output);
        auto late = channel->writeAndFlush(text("late"));
        return std::vector<vorel::net::Future<void>>{first, second, late};
    });
    ASSERT_TRUE(recorder->waitUntilInactive());
    EXPECT_TRUE(results[0].waitFor(5s)->isSuccess());
    const std::string refusal = "WireSSHError.protocolViolation: Protocol channel violated due to Sent EOF out of sequence.";
    EXPECT_EQ(describe(results[1].waitFor(5s)->error()), refusal);
    EXPECT_EQ(describe(results[2].waitFor(5s)->error()), "ChannelError.outputClosed");
    // The refused second close is reported in the pipeline as well as in its future; the late
    // write fails only its own future.
    EXPECT_EQ(recorder->errors(), std::vector<std::string>{refusal});
}

// sshd grants a session channel's window only once its command runs: what is queued before waits for it, in
// order, and whatever sits behind the end-of-file fails with end-of-file.
TEST_F(ChildChannelTest, EndOfFileWaitsForWindowAfterTheDataBeforeIt)
{
    auto recorder = std::make_shared<ChannelRecorder>();
    std::vector<vorel::net::Future<void>> results;
    // Runs before the channel is open, so these calls queue up in the order written: the command,
    // its input, the end-of-file and a second close.
    auto channel = opened(open(SSHChannelType::session(), recorder, [&](Channel& channel) {
        channel.triggerUserOutboundEvent(SSHChannelRequestEvent::ExecRequest("cat", true));
        results.push_back(channel.write(text("abc")));
        results.push_back(channel.close(CloseMode::output));
        results.push_back(channel.close(CloseMode::output));
    }));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(recorder->waitUntilInactive());
    EXPECT_EQ(recorder->output(), "abc");
    EXPECT_EQ(recorder->exitStatus(), 0);
    EXPECT_TRUE(results[0].waitFor(5s)->isSuccess());
    EXPECT_TRUE(results[1].waitFor(5s)->isSuccess());
    // In the test above, the first end-of-file was already out and the second close was a
    // violation. Here the second is still queued behind the first, so it fails with end-of-file
    // and nothing reaches the pipeline.
    EXPECT_EQ(describe(results[2].waitFor(5s)->error()), "ChannelError.eof");
    EXPECT_TRUE(recorder->errors().empty());
}

TEST_F(ChildChannelTest, WritesAfterEndOfFileFailWithOutputClosed)
{
    auto recorder = std::make_shared<ChannelRecorder>();
    // The command ignores its input and keeps the channel alive for two seconds, so the errors
    // below come from the closed output and not from a channel that is gone.
    auto channel = client->exec("sleep 2", recorder);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->close(CloseMode::output).waitFor(5s)->isSuccess());
    EXPECT_EQ(describe(channel->writeAndFlush(text("x")).waitFor(5s)->error()), "ChannelError.outputClosed");
    // The input cannot be closed by itself, and the next line shows that an unknown event fails
    // the same way instead of being dropped.
    EXPECT_EQ(describe(channel->close(CloseMode::input).waitFor(5s)->error()), "ChannelError.operationUnsupported");
    EXPECT_EQ(describe(channel->triggerUserOutboundEvent(std::string("no such event")).waitFor(5s)->error()),
              "ChannelError.operationUnsupported");
    ASSERT_TRUE(recorder->waitUntilInactive());
    // Once the channel is inactive, a full close fails rather than succeeding a second time.
    EXPECT_EQ(describe(channel->close().waitFor(5s)->error()), "ChannelError.alreadyClosed");
}

TEST_F(ChildChannelTest, ThePeersEndOfFileReachesTheApplicationWhenHalfClosureIsAllowed)
{
    auto recorder = std::make_shared<ChannelRecorder>();
    auto channel = opened(open(SSHChannelType::session(), recorder, [](Channel& channel) {
        // Set before the open, so it holds before the peer's end-of-file can arrive.
        channel.setOptionSync(vorel::net::ChannelOptions::allowRemoteHalfClosure, true);
    }));
    ASSERT_TRUE(channel);
    channel->triggerUserOutboundEvent(SSHChannelRequestEvent::ExecRequest("echo hi", true));
    ASSERT_TRUE(recorder->waitUntilInactive());
    EXPECT_TRUE(recorder->inputClosed());
    EXPECT_EQ(recorder->output(), "hi\n");
    EXPECT_TRUE(recorder->errors().empty());
}

TEST_F(ChildChannelTest, ACloseAskedForWhileOpeningRunsAfterTheEventsBeforeIt)
{
    auto recorder = std::make_shared<ChannelRecorder>();
    std::optional<vorel::net::Future<void>> closed;
    auto channel = opened(open(SSHChannelType::session(), recorder, [&](Channel& channel) {
        // The peer's number comes with its confirmation, so there is none yet.
        EXPECT_EQ(channel.getOptionSync(SSHChildChannelOptions::remoteChannelIdentifier), std::nullopt);
        channel.triggerUserOutboundEvent(SSHChannelRequestEvent::ExecRequest("cat", true));
        // Queued behind the command. `cat` would wait for input without end, so it is this close
        // that ends the channel.
        closed = channel.close();
    }));
    ASSERT_TRUE(channel);
    ASSERT_TRUE(closed);
    const auto result = closed->waitFor(20s);
    ASSERT_TRUE(result && result->isSuccess()) << (result ? describe(result->error()) : "time-out");
    EXPECT_TRUE(recorder->waitUntilInactive());
    EXPECT_TRUE(recorder->errors().empty());
}

TEST_F(ChildChannelTest, ChannelOptionsNameBothEndsAndThePeersPacketLimit)
{
    // Opened one after the other, so the local numbers are predictable: 0, then 1.
    auto first = opened(open(SSHChannelType::session(), std::make_shared<ChannelRecorder>(), [](Channel&) {}));
    auto second = opened(open(SSHChannelType::session(), std::make_shared<ChannelRecorder>(), [](Channel&) {}));
    ASSERT_TRUE(first && second);
    client->onLoop([&] {
        EXPECT_EQ(first->getOptionSync(SSHChildChannelOptions::localChannelIdentifier), 0u);
        EXPECT_EQ(second->getOptionSync(SSHChildChannelOptions::localChannelIdentifier), 1u);
        EXPECT_TRUE(second->getOptionSync(SSHChildChannelOptions::remoteChannelIdentifier).has_value());
        EXPECT_EQ(second->getOptionSync(SSHChildChannelOptions::sshChannelType), SSHChannelType::session());
        EXPECT_GT(second->getOptionSync(SSHChildChannelOptions::peerMaximumMessageLength), 0u);
        EXPECT_EQ(second->parent(), client->connection());
        return 0;
    });
}

TEST_F(ChildChannelTest, DirectTCPIPReachesALocalServerAndARefusedOneFailsTheOpen)
{
    const auto origin = SSHSocketAddress::make("127.0.0.1", 40000);
    auto recorder = std::make_shared<ChannelRecorder>();
    // Tunnels back to the same sshd. An SSH server sends its version line first, so the tunnel
    // yields data without anything being written.
    auto tunnel = opened(open(SSHChannelType::directTCPIP({"127.0.0.1", sshd.port(), origin}), recorder, [](Channel&) {}));
    ASSERT_TRUE(tunnel);
    // The line may arrive in pieces, so wait for its end before comparing the start.
    ASSERT_TRUE(recorder->waitFor([&] { return recorder->output().find('\n') != std::string::npos; }));
    EXPECT_EQ(recorder->output().rfind("SSH-2.0-OpenSSH", 0), 0u) << recorder->output();

    auto refusedRecorder = std::make_shared<ChannelRecorder>();
    // The server is asked to connect to a free port, where the connection is refused.
    const auto refused = open(SSHChannelType::directTCPIP({"127.0.0.1", freeLoopbackPort(), origin}), refusedRecorder,
                              [](Channel&) {})
                             .waitFor(20s);
    ASSERT_TRUE(refused && refused->isFailure());
    // Reason 2 is the protocol's code for a failed connection. The text after it is the server's
    // own, so only the beginning is compared.
    EXPECT_EQ(describe(refused->error()).rfind("WireSSHError.channelSetupRejected: Reason: 2 ", 0), 0u)
        << describe(refused->error());
    // The recorder is waited for separately, because the future may complete before the error has
    // passed through the pipeline.
    EXPECT_TRUE(refusedRecorder->waitFor([&] { return !refusedRecorder->errors().empty(); }));
    EXPECT_EQ(refusedRecorder->errors(), std::vector<std::string>{describe(refused->error())});
    EXPECT_FALSE(refusedRecorder->isInactive()); // never active, so never inactive
}

// The connection as a hostile or merely busy server sees it: many channels at once beside a long stream, and
// peers that stop reading while they keep asking for replies.
#include "SSHTestClient.h"

#include "WireSSH/Channels/RefusingChannelInitializer.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "support/AsyncSSHServerFixture.h"
#include "support/SshdFixture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace wiressh;
using namespace wiressh::test;
using namespace vorel::test;

namespace {

using Offer = WireSSHUserAuthenticationOffer;
constexpr std::size_t MiB = 1024 * 1024;

// Between the socket and the SSH handler: the most bytes the socket ever held unsent after a write.
class UnsentBytesProbe final : public vorel::net::ChannelHandler {
public:
    void write(vorel::net::ChannelHandlerContext& context, std::any message,
               std::optional<vorel::net::Promise<void>> promise) override
    {
        context.write(std::move(message), std::move(promise));
        if (auto channel = context.channel()) {
            const std::size_t unsent = channel->bufferedOutboundBytes();
            if (unsent > peak_.load()) peak_.store(unsent);
        }
    }
    std::size_t peak() const { return peak_.load(); }

private:
    std::atomic<std::size_t> peak_{0};
};

std::string zerosDigest(std::size_t size)
{
    Sha256 hash;
    const std::vector<std::uint8_t> zeros(MiB, 0);
    for (std::size_t done = 0; done < size; done += MiB) hash.update(zeros.data(), std::min(MiB, size - done));
    return hash.hexDigest();
}

bool logSays(const AsyncSSHServerFixture& server, const std::string& text)
{
    return server.log().find(text) != std::string::npos;
}

} // namespace

TEST(SSHStress, AStreamStaysWholeWhileTwoHundredChannelsOpenAndCloseAroundIt)
{
    SshdOptions options;
    options.config = {"MaxSessions 256"};
    SshdFixture sshd(options);
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    SSHTestClient client(sshd.host(), sshd.port(), clientConfiguration(sshd.userName(), {Offer::PrivateKey(key)}));
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();

    // 128 MiB keeps the test quick under the sanitizers; the benchmark moves a whole gibibyte.
    constexpr std::size_t total = 128 * MiB;
    auto stream = std::make_shared<ChannelRecorder>(true);
    ASSERT_TRUE(client.exec("head -c " + std::to_string(total) + " /dev/zero", stream));
    ASSERT_TRUE(stream->waitFor([&] { return stream->receivedBytes() > 0 || stream->isInactive(); }));

    // Each channel that becomes active inside a read of the connection is what used to start a second read.
    // Waves of 200 open and close for as long as the stream runs (at least one, at most five).
    for (int wave = 0; wave < 5 && (wave == 0 || !stream->isInactive()); ++wave) {
        std::vector<vorel::net::Future<std::shared_ptr<vorel::net::Channel>>> opening;
        for (int i = 0; i < 200; ++i)
            opening.push_back(client.openChannel(SSHChannelType::session(), std::make_shared<ChannelRecorder>()));
        std::vector<std::shared_ptr<vorel::net::Channel>> opened;
        for (auto& future : opening) {
            const auto result = future.waitFor(60s);
            ASSERT_TRUE(result && result->isSuccess()) << (result ? describe(result->error()) : "time-out");
            opened.push_back(result->value());
        }
        for (auto& channel : opened) channel->close();
        for (auto& channel : opened) EXPECT_TRUE(channel->closeFuture().waitFor(30s).has_value());
    }

    ASSERT_TRUE(stream->waitUntilInactive(300s));
    EXPECT_EQ(stream->receivedBytes(), total);
    EXPECT_EQ(stream->outputDigest(), zerosDigest(total));
    EXPECT_EQ(stream->exitStatus(), 0);
    EXPECT_EQ(client.firstError(), "");
    EXPECT_TRUE(client.connection()->isActive());
}

// A server that stops reading and keeps sending what needs an answer: the client stops reading too (the
// server's requests then wait in its own send buffer) instead of queueing answers without end.
TEST(SSHStress, APeerThatStopsReadingWhileItFloodsGetsNoMoreThanABoundedQueue)
{
    for (const auto kind : {PeerFlood::Kind::globalRequests, PeerFlood::Kind::channelOpens}) {
        SCOPED_TRACE(kind == PeerFlood::Kind::globalRequests ? "want-reply global requests" : "channel opens");
        AsyncSSHServerOptions options;
        options.passwords = {{"alice", "pw"}};
        options.flood = PeerFlood{kind, 2'000'000, true};
        AsyncSSHServerFixture server(options);
        auto probe = std::make_shared<UnsentBytesProbe>();
        SSHTestClient client(
            server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"pw"}}),
            [probe](vorel::net::Channel& channel) { channel.pipeline().addLast(probe, "probe"); },
            refusingChannelInitializer());
        ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();
        ASSERT_TRUE(waitUntil([&] { return logSays(server, "flood blocked") || logSays(server, "flood sent"); },
                              std::chrono::seconds(240)))
            << server.log();
        EXPECT_TRUE(logSays(server, "flood blocked after")) << server.log();
        EXPECT_LT(probe->peak(), 8 * MiB);
        EXPECT_EQ(client.firstError(), "");
        EXPECT_TRUE(client.connection()->isActive());
    }
}

// The same peer against a bound lowered from 32 MiB, so the test does not have to queue that much: once more
// waits unsent than the bound allows, the connection gives up with its own error instead of growing.
TEST(SSHStress, APeerThatStopsReadingPastTheBoundEndsTheConnection)
{
    AsyncSSHServerOptions options;
    options.passwords = {{"alice", "pw"}};
    options.flood = PeerFlood{PeerFlood::Kind::globalRequests, 2'000'000, true};
    AsyncSSHServerFixture server(options);
    constexpr std::size_t bound = 16 * 1024;
    SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"pw"}}), {},
                         refusingChannelInitializer(),
                         [](WireSSHHandler& handler) { handler.setMaximumUnsentBytes(bound); });
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();
    ASSERT_TRUE(waitUntil([&] { return !client.firstError().empty(); }, std::chrono::seconds(120))) << server.log();
    EXPECT_NE(client.firstError().find("the peer stopped reading with"), std::string::npos) << client.firstError();
    EXPECT_TRUE(waitUntil([&] { return !client.connection()->isActive(); }, std::chrono::seconds(20)));
}

TEST(SSHStress, EveryChannelTheServerOpensIsRefusedWithReasonTwoAndNoText)
{
    AsyncSSHServerOptions options;
    options.passwords = {{"alice", "pw"}};
    options.flood = PeerFlood{PeerFlood::Kind::channelOpens, 50, false};
    AsyncSSHServerFixture server(options);
    SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"pw"}}), {},
                         refusingChannelInitializer());
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();
    ASSERT_TRUE(waitUntil([&] { return logSays(server, "open failures:"); })) << server.log();
    EXPECT_TRUE(logSays(server, "open failures: 50 code 2 reason ''")) << server.log();
    EXPECT_EQ(client.onLoop([&] { return client.handler()->stateMachine().state(); }),
              SSHConnectionStateMachine::State::active);
    EXPECT_EQ(client.firstError(), "");
}

// Before the first key exchange only its own messages make sense: anything else ends the connection at once
// instead of leaving it to the set-up timer.
TEST(SSHStress, AServerWhoseFirstPacketIsNotKeyExchangeIsDroppedAtOnce)
{
    AsyncSSHServerOptions options;
    options.misbehaviour = PeerMisbehaviour::unknownMessageAfterIdentification;
    AsyncSSHServerFixture server(options);
    SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"pw"}}));
    EXPECT_FALSE(client.waitForAuthentication());
    EXPECT_NE(client.firstError().find("protocolViolation"), std::string::npos) << client.firstError();
    EXPECT_NE(client.firstError().find("before the first key exchange"), std::string::npos) << client.firstError();
    EXPECT_TRUE(client.connection()->closeFuture().waitFor(10s).has_value());
}

#include "SSHTestClient.h"

#include "Net/ChannelError.h"
#include "Net/ChannelHandlerContext.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "WireSSH/WireSSHError.h"
#include "support/AsyncSSHServerFixture.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace wiressh;
using namespace wiressh::test;
using namespace vorel::test;

namespace {

using Offer = WireSSHUserAuthenticationOffer;
using Forwarding = GlobalRequest::TCPForwardingRequest;

std::unique_ptr<SSHTestClient> signedIn(SshdFixture& sshd)
{
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    auto client = std::make_unique<SSHTestClient>(sshd.host(), sshd.port(),
                                                  clientConfiguration(sshd.userName(), {Offer::PrivateKey(key)}));
    EXPECT_TRUE(client->waitForAuthentication()) << client->firstError();
    return client;
}

vorel::net::Result<GlobalRequest::TCPForwardingResponse> forwardingRequest(SSHTestClient& client, Forwarding request)
{
    auto promise = client.loop()->makePromise<GlobalRequest::TCPForwardingResponse>();
    client.loop()->execute([&client, request, promise] { client.handler()->sendTCPForwardingRequest(request, promise); });
    auto result = promise.future().waitFor(20s);
    EXPECT_TRUE(result.has_value()) << "no reply to the forwarding request within 20 s";
    if (!result)
        return vorel::net::Result<GlobalRequest::TCPForwardingResponse>::failure(
            std::make_exception_ptr(std::runtime_error("no reply")));
    return *result;
}

} // namespace

TEST(SSHConnectionLife, SshdKeepalivesAreAnsweredWithAndWithoutOpenChannels)
{
    SshdOptions options;
    options.config = {"ClientAliveInterval 1", "ClientAliveCountMax 2"};
    SshdFixture sshd(options);
    auto client = signedIn(sshd);

    // Idle with no channel: sshd asks through global requests and would drop a client that does not answer.
    std::this_thread::sleep_for(4s);
    auto first = std::make_shared<ChannelRecorder>();
    ASSERT_TRUE(client->exec("sleep 4; echo still here", first));
    // Idle inside a channel: sshd asks through channel requests, which the channel refuses.
    ASSERT_TRUE(first->waitUntilInactive());
    EXPECT_EQ(first->output(), "still here\n");
    EXPECT_EQ(first->exitStatus(), 0);
    // Nothing of this, nor sshd's "hostkeys-00@openssh.com", counted as an error.
    EXPECT_EQ(client->recorder()->errorList(), std::vector<std::string>{});
}

TEST(SSHConnectionLife, TCPForwardingRequestsGetTheirReplies)
{
    SshdFixture sshd;
    auto client = signedIn(sshd);

    // The liveness probe: cancelling a forward that does not exist is refused.
    const auto probe = forwardingRequest(*client, Forwarding{Forwarding::Cancel{"127.0.0.1", 0}});
    ASSERT_TRUE(probe.isFailure());
    EXPECT_EQ(describe(probe.error()), "WireSSHError.globalRequestRefused");

    // Listening on port 0 answers with the port sshd chose; cancelling that one succeeds.
    const auto listen = forwardingRequest(*client, Forwarding{Forwarding::Listen{"127.0.0.1", 0}});
    ASSERT_TRUE(listen.isSuccess()) << describe(listen.error());
    ASSERT_TRUE(listen.value().boundPort);
    EXPECT_GT(*listen.value().boundPort, 0);
    const auto cancel =
        forwardingRequest(*client, Forwarding{Forwarding::Cancel{"127.0.0.1", *listen.value().boundPort}});
    EXPECT_TRUE(cancel.isSuccess());

    // A request nobody waits for still has its reply consumed, without an error.
    client->loop()->execute([&] {
        client->handler()->sendTCPForwardingRequest(Forwarding{Forwarding::Cancel{"127.0.0.1", 0}}, std::nullopt);
    });
    const auto after = forwardingRequest(*client, Forwarding{Forwarding::Cancel{"127.0.0.1", 1}});
    EXPECT_TRUE(after.isFailure());
    EXPECT_EQ(client->recorder()->errorList(), std::vector<std::string>{});
}

namespace {

// In front of the SSH handler: once armed, the next bytes read run `action`
// first and are then held back a while before the SSH handler sees them, as
// a loaded machine would, so whatever the peer answers meanwhile is already
// waiting when the socket reads on in the same burst.
class StallingReader final : public vorel::net::ChannelHandler {
public:
    void arm(std::function<void()> action)
    {
        std::lock_guard lock(mutex_);
        action_ = std::move(action);
    }

    void channelRead(vorel::net::ChannelHandlerContext& context, std::any message) override
    {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            action = std::move(action_);
            action_ = nullptr;
        }
        if (action) {
            action();
            std::this_thread::sleep_for(700ms);
        }
        context.fireChannelRead(std::move(message));
    }

private:
    std::mutex mutex_;
    std::function<void()> action_;
};

} // namespace

// A request sent while a read is being handled can have its reply read in the
// same burst, before the request's write has completed; the reply still goes
// to its request.
TEST(SSHConnectionLife, AReplyReadBeforeItsRequestsWriteCompletedFindsItsRequest)
{
    SshdFixture sshd;
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    auto stall = std::make_shared<StallingReader>();
    SSHTestClient client(sshd.host(), sshd.port(), clientConfiguration(sshd.userName(), {Offer::PrivateKey(key)}),
                         [stall](vorel::net::Channel& channel) { channel.pipeline().addLast(stall, "stall"); });
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();

    auto second = client.loop()->makePromise<GlobalRequest::TCPForwardingResponse>();
    stall->arm([&client, second] {
        client.handler()->sendTCPForwardingRequest(Forwarding{Forwarding::Cancel{"127.0.0.1", 2}}, second);
    });
    // Its reply is the read that sends the second request.
    const auto first = forwardingRequest(client, Forwarding{Forwarding::Cancel{"127.0.0.1", 1}});
    ASSERT_TRUE(first.isFailure());
    EXPECT_EQ(describe(first.error()), "WireSSHError.globalRequestRefused");
    const auto secondResult = second.future().waitFor(10s);
    ASSERT_TRUE(secondResult.has_value()) << "the second request's reply was lost";
    ASSERT_TRUE(secondResult->isFailure());
    EXPECT_EQ(describe(secondResult->error()), "WireSSHError.globalRequestRefused");
    EXPECT_EQ(client.recorder()->errorList(), std::vector<std::string>{});
}

namespace {

// Accepts every host key; from the second exchange on (a re-exchange) it keeps
// the answer until the test gives it.
class LateRekeyHostKeyDelegate final : public WireSSHClientServerAuthenticationDelegate {
public:
    void validateHostKey(const WireSSHPublicKey&, SSHPromise<void> promise) override
    {
        std::lock_guard lock(mutex_);
        if (++exchanges_ == 1) {
            promise.succeed();
            return;
        }
        held_.push_back(std::move(promise));
        condition_.notify_all();
    }

    bool waitForHeldAnswer(std::chrono::seconds timeout)
    {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, timeout, [this] { return !held_.empty(); });
    }

    void answer()
    {
        std::vector<SSHPromise<void>> held;
        {
            std::lock_guard lock(mutex_);
            held.swap(held_);
        }
        for (auto& promise : held) promise.succeed();
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int exchanges_ = 0;
    std::vector<SSHPromise<void>> held_;
};

} // namespace

// A forwarding request made during a re-exchange waits for it; when the
// exchange ends with our NEWKEYS (the server's came first), the request goes
// out then, not with whatever the server sends next: an idle sshd re-keying
// on its timer sends nothing more.
TEST(SSHConnectionLife, RequestsMadeDuringARekeyGoOutWhenItEnds)
{
    SshdOptions options;
    options.config = {"RekeyLimit default 2"};
    SshdFixture sshd(options);
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    auto hostKeys = std::make_shared<LateRekeyHostKeyDelegate>();
    SSHTestClient client(sshd.host(), sshd.port(),
                         SSHClientConfiguration(std::make_shared<OfferingDelegate>(
                                                    sshd.userName(), std::vector<Offer::Offer>{Offer::PrivateKey(key)}),
                                                hostKeys));
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();
    ASSERT_TRUE(hostKeys->waitForHeldAnswer(20s)) << "sshd did not re-key";

    auto forwarding = client.loop()->makePromise<GlobalRequest::TCPForwardingResponse>();
    client.onLoop([&] {
        client.handler()->sendTCPForwardingRequest(Forwarding{Forwarding::Cancel{"127.0.0.1", 0}}, forwarding);
    });
    // sshd's NEWKEYS follows its reply at once; ours waits for the answer.
    std::this_thread::sleep_for(1s);
    hostKeys->answer();

    const auto reply = forwarding.future().waitFor(10s);
    ASSERT_TRUE(reply.has_value()) << "the request made during the re-exchange never went out";
    ASSERT_TRUE(reply->isFailure());
    EXPECT_EQ(describe(reply->error()), "WireSSHError.globalRequestRefused");
    EXPECT_EQ(client.recorder()->errorList(), std::vector<std::string>{});
}

TEST(SSHConnectionLife, AQueuedChannelFailsAtOnceWhenTheServerLeavesAfterIdentification)
{
    AsyncSSHServerOptions options;
    options.misbehaviour = PeerMisbehaviour::closeAfterIdentification;
    AsyncSSHServerFixture server(options);
    SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"x"}}));
    auto opened = client.openChannel(SSHChannelType::session(), nullptr).waitFor(10s);
    ASSERT_TRUE(opened.has_value()) << "the queued channel request was left hanging";
    ASSERT_TRUE(opened->isFailure());
    EXPECT_EQ(describe(opened->error()), "ChannelError.eof");
}

TEST(SSHConnectionLife, AConnectionErrorIsReportedOnceAndClosesTheConnection)
{
    AsyncSSHServerOptions options;
    options.misbehaviour = PeerMisbehaviour::garbageAfterIdentification;
    AsyncSSHServerFixture server(options);
    SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"x"}}));
    auto opened = client.openChannel(SSHChannelType::session(), nullptr);
    ASSERT_TRUE(client.recorder()->waitFor([&] { return client.recorder()->removed; }))
        << "the connection stayed open after its first error";
    EXPECT_EQ(client.recorder()->errorList().size(), 1u);
    auto result = opened.waitFor(5s);
    ASSERT_TRUE(result && result->isFailure());
}

TEST(SSHConnectionLife, ChannelsAskedForAfterTheConnectionEndedFail)
{
    SshdFixture sshd;
    auto client = signedIn(sshd);
    auto recorder = std::make_shared<ChannelRecorder>();
    auto channel = client->exec("sleep 30", recorder);
    ASSERT_TRUE(channel);
    sshd.stop();
    // The open channel ends with the connection.
    ASSERT_TRUE(recorder->waitUntilInactive());
    EXPECT_EQ(recorder->errors(), std::vector<std::string>{"WireSSHError.tcpShutdown"});
    ASSERT_TRUE(client->recorder()->waitFor([&] { return client->recorder()->removed; }));
    // The handler has left the pipeline of the closed connection.
    auto later = client->openChannel(SSHChannelType::session(), nullptr).waitFor(5s);
    ASSERT_TRUE(later && later->isFailure());
    EXPECT_EQ(describe(later->error()),
              "WireSSHError.protocolViolation: Protocol channel violated due to Opening new channel after channel shutdown");
}

namespace wiressh {

// The one way in to a handler's batch write, which only the key exchange uses in the library.
struct WireSSHHandlerTestAccess {
    static void writeBatch(WireSSHHandler& handler, const SSHMultiMessage& batch)
    {
        handler.writeMessage(batch, std::nullopt);
    }
};

} // namespace wiressh

// A batch whose second message cannot be written: the first was already sealed with the next sequence number,
// so its bytes must still reach the server or every later packet fails the server's MAC check. The error still
// reaches the caller.
TEST(SSHConnectionLife, ABatchWhoseSecondMessageFailsStillSendsTheFirst)
{
    SshdFixture sshd;
    auto client = signedIn(sshd);
    const SSHMessage::GlobalRequestMessage unanswered{
        false, SSHMessage::GlobalRequestMessage::Unknown{"no-reply@vorel.invalid", vorel::net::ByteBuffer()}};
    // A server's message, which a client may never send once signed in.
    const SSHMultiMessage batch{SSHMessage(unanswered), SSHMessage(SSHMessage::ServiceAcceptMessage{"ssh-userauth"})};
    const std::string error = client->onLoop([&client, &batch]() -> std::string {
        try {
            WireSSHHandlerTestAccess::writeBatch(*client->handler(), batch);
        } catch (...) {
            return describe(std::current_exception());
        }
        return "";
    });
    EXPECT_NE(error, "") << "the failed second message was not reported";

    // The stream is still in step: sshd answers the next request instead of dropping the connection.
    const auto reply = forwardingRequest(*client, Forwarding{Forwarding::Cancel{"127.0.0.1", 1}});
    ASSERT_TRUE(reply.isFailure());
    EXPECT_EQ(describe(reply.error()), "WireSSHError.globalRequestRefused");
    EXPECT_TRUE(client->connection()->isActive());
}

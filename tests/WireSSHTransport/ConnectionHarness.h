/*
 * Joins two ends of an SSH connection in memory, so a test decides when bytes arrive and when
 * deferred work runs. Outgoing messages pass through an endpoint's state machine into its outbox.
 * The other end receives those bytes, loops over the results they yield, and may write again in
 * reply. Work the machine defers, such as host key approval, waits in the endpoint's task queue
 * until someone runs it. The first exception stays in the endpoint and stops all further input, so
 * tests read it afterwards instead of catching it.
 */
#pragma once

#include "WireSSH/Channels/DenyAllServerAuthDelegate.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/SimplePasswordDelegate.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/Wire/SSHConnectionStateMachine.h"

#include <gtest/gtest.h>

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wiressh::test {

// A stand-in for the connection's event loop: tasks run when the test pumps.
class TaskQueue {
public:
    // The returned function holds a raw pointer to this queue, so the queue must stay at its
    // address for as long as a machine may use the executor.
    SSHExecutor executor()
    {
        return [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
    }
    bool runOne()
    {
        if (tasks_.empty()) return false;
        // The task leaves the queue before it runs, so it may queue more work or call runOne
        // itself without being run twice.
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        task();
        return true;
    }

private:
    std::deque<std::function<void()>> tasks_;
};

// Any kind other than 1 to 3, including 0, gives an Ed25519 key. The key is generated anew on each
// call, so two calls don't share a host key.
inline WireSSHPrivateKey makeHostKey(int kind)
{
    switch (kind) {
    case 1: return WireSSHPrivateKey::initP256Key(ECDSAPrivateKey::generate(ECCurve::p256));
    case 2: return WireSSHPrivateKey::initP384Key(ECDSAPrivateKey::generate(ECCurve::p384));
    case 3: return WireSSHPrivateKey::initP521Key(ECDSAPrivateKey::generate(ECCurve::p521));
    default: return WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    }
}

// Accepts every host key and remembers them; or refuses, when told to.
class RecordingHostKeyDelegate : public WireSSHClientServerAuthenticationDelegate {
public:
    void validateHostKey(const WireSSHPublicKey& hostKey, SSHPromise<void> promise) override
    {
        // Recorded before the decision, so a refused key is listed too.
        keys.push_back(hostKey);
        if (refuse) {
            promise.fail(std::runtime_error("host key refused"));
        } else {
            promise.succeed();
        }
    }
    std::vector<WireSSHPublicKey> keys;
    bool refuse = false;
};

// Offers what the test lists, in order, whatever the server still accepts.
class ScriptedClientDelegate : public WireSSHClientUserAuthenticationDelegate {
public:
    void nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods available,
                                SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise) override
    {
        // One entry for each question, including those answered with nothing once the offers have
        // run out.
        asked.push_back(available);
        if (offers.empty()) {
            promise.succeed(std::nullopt);
            return;
        }
        // Copied out first, because erasing the front element would leave a reference to it
        // dangling.
        auto offer = offers.front();
        offers.erase(offers.begin());
        promise.succeed(std::move(offer));
    }
    std::vector<WireSSHUserAuthenticationOffer> offers;
    std::vector<WireSSHAvailableUserAuthenticationMethods> asked;
};

// Accepts "alice" with the password "correct horse" or the one authorized key.
class TestServerDelegate : public WireSSHServerUserAuthenticationDelegate {
public:
    WireSSHAvailableUserAuthenticationMethods supportedAuthenticationMethods() const override
    {
        return WireSSHAvailableUserAuthenticationMethods::password() | WireSSHAvailableUserAuthenticationMethods::publicKey();
    }
    void requestReceived(const WireSSHUserAuthenticationRequest& request,
                         SSHPromise<WireSSHUserAuthenticationOutcome> promise) override
    {
        requests.push_back(request);
        // Stays false for a request that is neither a password nor a public key, so such a request
        // is answered with failure.
        bool ok = false;
        if (const auto* password = std::get_if<WireSSHUserAuthenticationRequest::Password>(&request.request)) {
            ok = request.username == "alice" && password->password == "correct horse";
        }
        if (const auto* key = std::get_if<WireSSHUserAuthenticationRequest::PublicKey>(&request.request)) {
            // With no authorizedKey set, all public keys are refused. The check must come before
            // the dereference.
            ok = request.username == "alice" && authorizedKey && key->publicKey == *authorizedKey;
        }
        promise.succeed(ok ? WireSSHUserAuthenticationOutcome::success() : WireSSHUserAuthenticationOutcome::failure());
    }
    std::optional<WireSSHPublicKey> authorizedKey;
    std::vector<WireSSHUserAuthenticationRequest> requests;
};

// One end of an in-process connection, acting as the pipeline handler would.
struct Endpoint {
    explicit Endpoint(SSHConnectionRole role) : machine(std::move(role)) {}

    // The batch is gathered in a local frame and appended to the outbox at the end. If the machine
    // throws on the second message, none of the batch's bytes reach the outbox, though the first
    // message is already in sent.
    void write(const SSHMultiMessage& batch, SSHWriteCompletion completion = {})
    {
        ByteBuffer frame;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            auto result = machine.processOutboundMessage(batch[i], frame, queue->executor(), completion);
            // Released completions can belong to earlier writes: messages held during a
            // re-exchange are reported when our NEWKEYS goes out. A null exception pointer means
            // success.
            for (auto& released : result.releasedCompletions) released(nullptr);
            // Logs the order in which messages were handed over. A held message is listed here
            // before its bytes exist.
            sent.push_back(batch[i]);
        }
        outbox.writeImmutableBuffer(frame);
    }

    void receive(const ByteBuffer& bytes)
    {
        if (error) return;
        try {
            // The bytes may hold part of a message or several. The loop drains all that is
            // complete, and the machine keeps a remainder for the next call.
            machine.bufferInboundData(bytes);
            while (auto result = machine.processInboundMessage(queue->executor())) handle(std::move(*result));
        } catch (...) {
            error = std::current_exception();
        }
    }

    void handle(SSHConnectionStateMachine::StateMachineInboundProcessResult result)
    {
        using R = SSHConnectionStateMachine::StateMachineInboundProcessResult;
        std::visit(
            [&](auto& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, R::EmitMessage>) {
                    write(r.message);
                } else if constexpr (std::is_same_v<T, R::PossibleFutureMessage>) {
                    // This may run from the task queue after receive has returned, outside its try
                    // block, so it stores exceptions itself. It captures this, so the endpoint
                    // must stay in place while work is pending.
                    r.future.whenComplete([this](const SSHResult<std::optional<SSHMultiMessage>>& outcome) {
                        if (error) return;
                        if (!outcome.hasValue()) {
                            error = outcome.error();
                            return;
                        }
                        try {
                            // An empty optional means the step finished with nothing to send.
                            if (outcome.value()) write(*outcome.value());
                        } catch (...) {
                            error = std::current_exception();
                        }
                    });
                } else if constexpr (std::is_same_v<T, R::ForwardToMultiplexer>) {
                    forwarded.push_back(r.message);
                } else if constexpr (std::is_same_v<T, R::Event>) {
                    events.push_back(r.value);
                } else if constexpr (std::is_same_v<T, R::Disconnect>) {
                    disconnected = true;
                }
            },
            result.value);
    }

    ByteBuffer takeOutbox()
    {
        ByteBuffer bytes = outbox;
        outbox.clear();
        return bytes;
    }

    std::string errorText() const
    {
        // An empty text means no error, so tests can compare with "" to assert success.
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    SSHConnectionStateMachine machine;
    // Held by pointer so that the queue keeps its address, which the executors rely on.
    std::shared_ptr<TaskQueue> queue = std::make_shared<TaskQueue>();
    ByteBuffer outbox;
    std::vector<SSHMessage> sent;
    std::vector<SSHMessage> forwarded;
    std::vector<std::any> events;
    std::exception_ptr error;
    bool disconnected = false;
};

// Moves bytes and runs queued tasks until both ends are quiet.
inline void pump(Endpoint& a, Endpoint& b)
{
    // The limit turns an endless exchange into a test failure instead of a hang. A round that
    // moves no bytes and runs no task ends the loop.
    for (int round = 0; round < 10000; ++round) {
        bool busy = false;
        if (a.outbox.readableBytes() > 0) {
            b.receive(a.takeOutbox());
            busy = true;
        }
        if (b.outbox.readableBytes() > 0) {
            a.receive(b.takeOutbox());
            busy = true;
        }
        // runOne stands on the left so that it is called even when busy is already true. The other
        // way round, the short circuit would skip the queue in each round that moved bytes.
        busy = a.queue->runOne() || busy;
        busy = b.queue->runOne() || busy;
        if (!busy) return;
    }
    FAIL() << "connection never settled";
}

// Needs two fresh endpoints: start() gives no value once the identification line has been written,
// and the result is dereferenced unchecked.
inline void startBoth(Endpoint& client, Endpoint& server)
{
    client.write(*client.machine.start());
    server.write(*server.machine.start());
}

} // namespace wiressh::test

#pragma once

#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Wire/SSHConnectionStateMachine.h"

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

namespace vorel::test {

// An SSH client connection for tests: the library's connection state machine
// driven over a blocking loopback socket on the test's own thread, in place of
// the pipeline handler. Delegate answers, library callbacks and queued
// main-thread work all run inside runUntil.
class StateMachineClient {
public:
    StateMachineClient(const std::string& host, int port, wiressh::SSHClientConfiguration configuration);
    ~StateMachineClient();
    StateMachineClient(const StateMachineClient&) = delete;
    StateMachineClient& operator=(const StateMachineClient&) = delete;

    // Works the connection until `done` holds; false when it failed, the peer
    // disconnected or the time ran out first (see failure()).
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20));
    // One round of work without waiting: queued callbacks, main-thread work,
    // whatever bytes have arrived.
    bool pumpOnce();
    void send(const wiressh::SSHMessage& message);

    bool authenticated() const noexcept { return authenticated_; }
    bool disconnected() const noexcept { return disconnected_; }
    int globalResponses() const noexcept { return globalResponses_; }
    // The error that ended the connection, if one did.
    std::exception_ptr failure() const noexcept { return failure_; }
    std::string failureText() const;
    const wiressh::SSHConnectionStateMachine& stateMachine() const noexcept { return machine_; }

private:
    void sendBatch(const wiressh::SSHMultiMessage& batch);
    void handle(wiressh::SSHConnectionStateMachine::StateMachineInboundProcessResult result);
    void runQueued();
    bool readAvailable(int timeoutMilliseconds);

    int socket_ = -1;
    wiressh::SSHConnectionStateMachine machine_;
    wiressh::SSHExecutor executor_;
    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    bool authenticated_ = false;
    bool disconnected_ = false;
    int globalResponses_ = 0;
    std::exception_ptr failure_;
};

} // namespace vorel::test

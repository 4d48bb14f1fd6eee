/*
 * Runs the client side of an SSH connection over a plain blocking socket, with runUntil as its
 * engine. Each round runs queued tasks and Qt events, reads what the socket has, feeds those bytes
 * to machine_ and passes each result to handle, which sends replies through sendBatch or records
 * the outcome in the flags. Tasks given to executor_ are only queued, so they make progress only
 * while runUntil or pumpOnce is being called. A failure or disconnect is remembered, and later
 * runs then stop before doing any work.
 */
#include "StateMachineClient.h"

#include "WireSSH/Wire/SSHConnectionEvents.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace vorel::test {

using wiressh::SSHConnectionStateMachine;
using wiressh::SSHMessage;
using wiressh::SSHMultiMessage;

StateMachineClient::StateMachineClient(const std::string& host, int port, wiressh::SSHClientConfiguration configuration)
    : machine_(wiressh::SSHConnectionRole::client(std::move(configuration)))
{
    // Must be set before sendBatch below, which hands it to machine_. It only queues the task
    // under the lock, so other threads may post too.
    executor_ = [this](std::function<void()> task) {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(task));
    };
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to " + host + ":" + std::to_string(port));
    // Sends small packets at once instead of holding them back to be merged with later ones.
    const int one = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sendBatch(*machine_.start());
}

StateMachineClient::~StateMachineClient()
{
    if (socket_ >= 0) ::close(socket_);
}

std::string StateMachineClient::failureText() const
{
    if (!failure_) return {};
    try {
        std::rethrow_exception(failure_);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

void StateMachineClient::send(const SSHMessage& message) { sendBatch(SSHMultiMessage(message)); }

// Serializes the whole batch into one buffer, then writes it in as many pieces as the socket
// takes.
void StateMachineClient::sendBatch(const SSHMultiMessage& batch)
{
    vorel::net::ByteBuffer buffer;
    std::vector<wiressh::SSHWriteCompletion> completions;
    for (const auto& message : batch.messages()) {
        auto result = machine_.processOutboundMessage(message, buffer, executor_);
        for (auto& completion : result.releasedCompletions) completions.push_back(std::move(completion));
    }
    auto view = buffer.readableView();
    std::size_t written = 0;
    while (written < view.size()) {
        const ssize_t n = ::send(socket_, view.data() + written, view.size() - written, MSG_NOSIGNAL);
        // A peer that went away: what it sent before still gets read, and
        // the end of input ends the run.
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
    // Released only here, once every byte of the batch has been handed to the socket.
    for (auto& completion : completions) completion(nullptr);
}

void StateMachineClient::handle(SSHConnectionStateMachine::StateMachineInboundProcessResult result)
{
    using R = SSHConnectionStateMachine::StateMachineInboundProcessResult;
    std::visit(
        [this](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, R::EmitMessage>) {
                sendBatch(value.message);
            } else if constexpr (std::is_same_v<T, R::PossibleFutureMessage>) {
                // The reply may be ready only later. An empty optional means there is nothing to
                // send, and only the first error is kept, so failure() shows the original cause.
                value.future.whenComplete([this](const wiressh::SSHResult<std::optional<SSHMultiMessage>>& outcome) {
                    if (!outcome.hasValue()) {
                        if (!failure_) failure_ = outcome.error();
                        return;
                    }
                    if (outcome.value()) sendBatch(*outcome.value());
                });
            } else if constexpr (std::is_same_v<T, R::Event>) {
                if (value.value.type() == typeid(wiressh::UserAuthSuccessEvent)) authenticated_ = true;
            } else if constexpr (std::is_same_v<T, R::GlobalRequestResponse>) {
                ++globalResponses_;
            } else if constexpr (std::is_same_v<T, R::Disconnect>) {
                disconnected_ = true;
            }
        },
        result.value);
}

void StateMachineClient::runQueued()
{
    for (;;) {
        std::function<void()> task;
        {
            // The lock covers only taking the task out. A task that posts another one while
            // running would otherwise block on this mutex.
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

// Returns false only at the end of input or on a receive error. A time-out counts as still open,
// and bytes beyond one chunk wait for the next round.
bool StateMachineClient::readAvailable(int timeoutMilliseconds)
{
    pollfd entry {socket_, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMilliseconds) <= 0) return true;
    std::uint8_t chunk[65536];
    const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    machine_.bufferInboundData(vorel::net::ByteBuffer::fromBytes(std::span(chunk, static_cast<std::size_t>(n))));
    return true;
}

bool StateMachineClient::pumpOnce()
{
    bool once = false;
    // The condition is false on the first check and true on the second, so exactly one round runs.
    // A connection that has already ended gives false without one.
    return runUntil([&once] { return std::exchange(once, true); });
}

bool StateMachineClient::runUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    try {
        while (!done()) {
            if (failure_ || disconnected_ || std::chrono::steady_clock::now() > deadline) return false;
            runQueued();
            QCoreApplication::processEvents(); // main-thread questions (host keys)
            // Runs what the Qt events have just queued before the poll below can wait.
            runQueued();
            const bool open = readAvailable(10);
            while (auto result = machine_.processInboundMessage(executor_)) handle(std::move(*result));
            // Messages that came before the end are already handled, so done gets a last say.
            if (!open) {
                disconnected_ = true;
                return done();
            }
        }
    } catch (...) {
        failure_ = std::current_exception();
        return false;
    }
    return true;
}

} // namespace vorel::test

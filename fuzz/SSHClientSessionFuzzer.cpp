// A hostile SSH server against the client connection as the application builds it: the SSH handler with the
// application's handshake-error recorder and sign-in watcher in the pipeline of a connection, a session
// channel running the shell handler, a direct-tcpip channel carrying a second connection behind the
// channel-data unwrapper (the jump-host path), and the keepalive probe.
//
// The target plays the server in-process. It first takes the client honestly as far as the input asks (just
// the identification lines; or through a real key exchange; or further through sign-in), with the library's own
// server-side state machine and a real host key, and then sends the input's messages, each as one binary packet
// under the negotiated keys. So every message reaches the post-handshake state machines (user authentication,
// the channel multiplexer and its windows, global requests, re-exchange) instead of dying in a MAC check, and
// the input stays plain messages the fuzzer can mutate. Everything runs on one event loop whose queued tasks the
// target drains after each burst, so a run is deterministic and needs no sleeps.
//
// Input: byte 0 = set-up (bits 0-1: how far the honest prefix goes, 0 identification lines only, 1 through
// NEWKEYS, 2 and 3 through sign-in; bit 4: the client also holds a private key; bit 5: the server sends a
// banner; bit 7 with prefix 0: no server identification line, the input brings its own), byte 1 = the
// transport scheme the server insists on, then records: one operation byte, whose low four bits say what, then
// its operands.
//   0  packet: u16 length, payload (message number and fields), sealed as the next packet from the server
//   1  raw bytes: u16 length, bytes, put on the wire as they are
//   2  deliver what is pending now
//   3  the terminal writes u16 bytes to the shell channel
//   4  the terminal consumed u32 bytes of output
//   5  a TCP forwarding request with a reply awaited: bit 4 of the operation byte = cancel, u16 port
//   6  close the shell channel (bit 4: the tunnel channel instead), one byte = how (all, output, input)
//   7  the terminal was resized: u16 columns, u16 rows
//   8  open one more shell channel
//   9  the server closes the TCP connection
// Packets and raw bytes with bit 7 of the operation byte set wait for the next one in the same read burst.

#include "FuzzQuiet.h"
#include "FuzzInput.h"
#include "InMemoryChannel.h"

#include "Net/ChannelPipeline.h"
#include "Net/EventLoop.h"
#include "SSH/HandshakeErrorBox.h"
#include "SSH/HandshakeErrorRecorder.h"
#include "SSH/SSHChannelDataUnwrapper.h"
#include "SSH/SSHConnectionSetup.h"
#include "SSH/SSHShellHandler.h"
#include "SSH/SignInWatcher.h"
#include "SSH/UserAuthDelegate.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Channels/SSHChannelType.h"
#include "WireSSH/Channels/WireSSHHandler.h"
#include "WireSSH/Channels/WireSSHServerUserAuthenticationDelegate.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationOutcome.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "WireSSH/Wire/SSHConnectionStateMachine.h"
#include "WireSSH/Wire/SSHSocketAddress.h"

#include <QtGlobal>

#include <asio/io_context.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace {

using vorel::fuzz::InMemoryChannel;
using vorel::net::ByteBuffer;
using wiressh::SSHConnectionStateMachine;
using wiressh::SSHMessage;
using wiressh::SSHMultiMessage;

// Runs what is queued on the loop until nothing is left; the caller is a task on that loop itself.
void drain(vorel::net::EventLoop& loop)
{
    while (loop.ioContext().poll() > 0) {
    }
}

const wiressh::WireSSHPrivateKey& serverHostKey()
{
    static const auto key = wiressh::WireSSHPrivateKey::initEd25519Key(wiressh::Ed25519PrivateKey::generate());
    return key;
}

const wiressh::WireSSHPrivateKey& clientUserKey()
{
    static const auto key = wiressh::WireSSHPrivateKey::initEd25519Key(wiressh::Ed25519PrivateKey::generate());
    return key;
}

class AcceptingHostKeys final : public wiressh::WireSSHClientServerAuthenticationDelegate {
public:
    void validateHostKey(const wiressh::WireSSHPublicKey&, wiressh::SSHPromise<void> promise) override
    {
        promise.succeed();
    }
};

// Accepts any user with the password "pw"; refuses keys, so a client with a key falls back to its password.
class PasswordServer final : public wiressh::WireSSHServerUserAuthenticationDelegate {
public:
    wiressh::WireSSHAvailableUserAuthenticationMethods supportedAuthenticationMethods() const override
    {
        return wiressh::WireSSHAvailableUserAuthenticationMethods::password() |
               wiressh::WireSSHAvailableUserAuthenticationMethods::publicKey();
    }
    void requestReceived(const wiressh::WireSSHUserAuthenticationRequest& request,
                         wiressh::SSHPromise<wiressh::WireSSHUserAuthenticationOutcome> promise) override
    {
        const auto* password = std::get_if<wiressh::WireSSHUserAuthenticationRequest::Password>(&request.request);
        promise.succeed(password && password->password == "pw" ? wiressh::WireSSHUserAuthenticationOutcome::success()
                                                               : wiressh::WireSSHUserAuthenticationOutcome::failure());
    }
};

wiressh::SSHClientConfiguration clientConfiguration(bool withKey)
{
    std::vector<wiressh::WireSSHPrivateKey> keys;
    if (withKey) keys.push_back(clientUserKey());
    auto auth = std::make_shared<vorel::UserAuthDelegate>("fuzz", std::optional<std::string>("pw"), std::move(keys),
                                                          vorel::UserAuthDelegate::InteractivePassword{},
                                                          [](wiressh::WireSSHAvailableUserAuthenticationMethods) {},
                                                          [] {});
    return wiressh::SSHClientConfiguration(std::move(auth), std::make_shared<AcceptingHostKeys>(), nullptr,
                                           vorel::SSHConnectionSetup::transportProtectionSchemes());
}

// The honest server of the prefix: the library's own state machine in the server role, every delegate answering
// at once.
class PrefixServer {
public:
    PrefixServer(const wiressh::WireSSHTransportProtectionScheme& scheme, bool banner)
        : machine_(wiressh::SSHConnectionRole::server(wiressh::SSHServerConfiguration(
              {serverHostKey()}, std::make_shared<PasswordServer>(), nullptr,
              banner ? std::optional(wiressh::SSHServerConfiguration::UserAuthBanner{"Authorized use only\n", "en"})
                     : std::nullopt,
              {scheme})))
    {
        send(*machine_.start());
    }

    // Feeds the client's bytes, one message at a time, until `done` holds after one of them.
    template <class Done>
    void receive(const ByteBuffer& bytes, Done done)
    {
        machine_.bufferInboundData(bytes);
        while (!done(machine_.state())) {
            auto result = machine_.processInboundMessage(wiressh::inlineExecutor());
            if (!result) return;
            using R = SSHConnectionStateMachine::StateMachineInboundProcessResult;
            if (auto* emit = std::get_if<R::EmitMessage>(&result->value)) {
                send(emit->message);
            } else if (auto* later = std::get_if<R::PossibleFutureMessage>(&result->value)) {
                later->future.whenComplete([this](const wiressh::SSHResult<std::optional<SSHMultiMessage>>& outcome) {
                    if (outcome.hasValue() && outcome.value()) send(*outcome.value());
                });
            }
        }
    }

    ByteBuffer takeOutput()
    {
        ByteBuffer bytes = std::move(output_);
        output_ = ByteBuffer();
        return bytes;
    }

    const SSHConnectionStateMachine& machine() const { return machine_; }

private:
    void send(const SSHMultiMessage& batch)
    {
        for (std::size_t i = 0; i < batch.size(); ++i)
            machine_.processOutboundMessage(batch[i], output_, wiressh::inlineExecutor());
    }

    SSHConnectionStateMachine machine_;
    ByteBuffer output_;
};

// Seals the input's payloads as the server's next packets, under the keys the prefix agreed (or in clear).
class PacketSealer {
public:
    PacketSealer() = default;
    explicit PacketSealer(const wiressh::SSHPacketSerializer& serializer) : sequence_(serializer.sequenceNumber())
    {
        if (const auto* encrypted = std::get_if<wiressh::SSHPacketSerializer::Encrypted>(&serializer.state()))
            protection_ = encrypted->protection;
    }

    void seal(std::span<const std::uint8_t> payload, ByteBuffer& wire)
    {
        const bool lengthCounts = !protection_ || protection_->lengthEncrypted();
        const std::size_t block = protection_ ? protection_->cipherBlockSize() : 8;
        std::size_t padding = block - (payload.size() + (lengthCounts ? 5 : 1)) % block;
        if (padding < 4) padding += block;
        ByteBuffer packet;
        packet.writeInteger<std::uint32_t>(static_cast<std::uint32_t>(payload.size() + 1 + padding));
        packet.writeInteger<std::uint8_t>(static_cast<std::uint8_t>(padding));
        packet.writeBytes(payload);
        packet.writeRepeating(0, padding);
        if (protection_) protection_->encryptPacket(packet, sequence_);
        ++sequence_;
        wire.writeImmutableBuffer(packet);
    }

private:
    std::shared_ptr<wiressh::WireSSHTransportProtection> protection_;
    std::uint32_t sequence_ = 0;
};

// One client connection and what the application hangs on it.
class ClientSession {
public:
    ClientSession(std::shared_ptr<vorel::net::EventLoop> loop, bool withKey)
        : loop_(std::move(loop)), channel_(InMemoryChannel::create(loop_))
    {
        auto errors = std::make_shared<vorel::HandshakeErrorBox>();
        handler_ = vorel::SSHConnectionSetup::clientHandler(clientConfiguration(withKey), channel_->allocator());
        channel_->pipeline().addLast(handler_, "ssh");
        channel_->pipeline().addLast(std::make_shared<vorel::HandshakeErrorRecorder>(errors), "handshake-errors");
        channel_->pipeline().addLast(std::make_shared<vorel::SignInWatcher>([] {}), "sign-in");

        openShell();
        openTunnel(withKey);
        // The keepalive probe: no promise, the reply is matched and dropped.
        handler_->sendTCPForwardingRequest({wiressh::GlobalRequest::TCPForwardingRequest::Cancel{"127.0.0.1", 0}},
                                           std::nullopt);
    }

    InMemoryChannel& connection() { return *channel_; }

    void openShell()
    {
        auto& shells = opened_->shells;
        if (shells.size() >= 8) return;
        auto shell = std::make_shared<vorel::SSHShellHandler>(
            80, 24, [](std::vector<std::uint8_t>) {}, [] {}, [](std::exception_ptr) {},
            vorel::SSHShellHandler::defaultMaxUnconsumedBytes);
        auto promise = loop_->makePromise<std::shared_ptr<vorel::net::Channel>>();
        const std::size_t index = shells.size();
        shells.push_back({shell, nullptr});
        promise.future().whenComplete([state = opened_, index](const vorel::net::Result<std::shared_ptr<vorel::net::Channel>>& opened) {
            if (opened.isSuccess()) state->shells[index].channel = opened.value();
        });
        handler_->createChannel(promise, wiressh::SSHChannelType::session(),
                                [shell](const std::shared_ptr<vorel::net::Channel>& channel, const wiressh::SSHChannelType& type) {
                                    if (!(type == wiressh::SSHChannelType::session()))
                                        return channel->eventLoop()->makeFailedFuture<void>(
                                            std::runtime_error("The server opened a channel of the wrong type."));
                                    channel->pipeline().addLast(shell, "shell");
                                    return channel->eventLoop()->makeSucceededFuture();
                                });
    }

    void openTunnel(bool withKey)
    {
        auto promise = loop_->makePromise<std::shared_ptr<vorel::net::Channel>>();
        promise.future().whenComplete([state = opened_](const vorel::net::Result<std::shared_ptr<vorel::net::Channel>>& opened) {
            if (opened.isSuccess()) state->tunnel = opened.value();
        });
        wiressh::SSHChannelType::DirectTCPIP target("target.example", 22, wiressh::SSHSocketAddress::make("127.0.0.1", 22));
        handler_->createChannel(
            promise, wiressh::SSHChannelType::directTCPIP(std::move(target)),
            [withKey](const std::shared_ptr<vorel::net::Channel>& channel, const wiressh::SSHChannelType&) {
                channel->pipeline().addLast(std::make_shared<vorel::SSHChannelDataUnwrapper>(), "unwrapper");
                channel->pipeline().addLast(
                    vorel::SSHConnectionSetup::clientHandler(clientConfiguration(withKey), channel->allocator()), "ssh");
                channel->pipeline().addLast(
                    std::make_shared<vorel::HandshakeErrorRecorder>(std::make_shared<vorel::HandshakeErrorBox>()),
                    "handshake-errors");
                return channel->eventLoop()->makeSucceededFuture();
            });
    }

    void writeToShell(std::size_t bytes)
    {
        if (auto channel = shellChannel()) {
            ByteBuffer data;
            data.writeRepeating('x', bytes);
            channel->writeAndFlush(std::move(data), std::nullopt);
        }
    }

    void outputConsumed(std::int64_t bytes)
    {
        for (auto& shell : opened_->shells)
            if (shell.channel) shell.handler->outputConsumed(bytes);
    }

    void resize(int columns, int rows)
    {
        if (auto channel = shellChannel())
            channel->triggerUserOutboundEvent(
                wiressh::SSHChannelRequestEvent::WindowChangeRequest(std::max(columns, 1), std::max(rows, 1), 0, 0),
                std::nullopt);
    }

    void forwardingRequest(bool cancel, int port)
    {
        auto promise = loop_->makePromise<wiressh::GlobalRequest::TCPForwardingResponse>();
        if (cancel)
            handler_->sendTCPForwardingRequest({wiressh::GlobalRequest::TCPForwardingRequest::Cancel{"127.0.0.1", port}},
                                               promise);
        else
            handler_->sendTCPForwardingRequest({wiressh::GlobalRequest::TCPForwardingRequest::Listen{"127.0.0.1", port}},
                                               promise);
    }

    void closeChild(bool tunnel, int how)
    {
        const auto channel = tunnel ? opened_->tunnel : shellChannel();
        if (!channel) return;
        static constexpr vorel::net::CloseMode modes[] = {vorel::net::CloseMode::all, vorel::net::CloseMode::output,
                                                          vorel::net::CloseMode::input};
        channel->close(modes[how % 3], std::nullopt);
    }

    // What the service does when the tab closes.
    void disconnect()
    {
        for (auto& shell : opened_->shells)
            if (shell.channel && shell.channel->isActive()) shell.channel->close(vorel::net::CloseMode::all, std::nullopt);
        if (channel_->isOpen()) channel_->close(vorel::net::CloseMode::all, std::nullopt);
    }

private:
    std::shared_ptr<vorel::net::Channel> shellChannel() const
    {
        return opened_->shells.empty() ? nullptr : opened_->shells.front().channel;
    }

    struct Shell {
        std::shared_ptr<vorel::SSHShellHandler> handler;
        std::shared_ptr<vorel::net::Channel> channel;
    };
    // Filled in by the channels' promises, which may complete as late as the connection's teardown.
    struct Opened {
        std::vector<Shell> shells;
        std::shared_ptr<vorel::net::Channel> tunnel;
    };

    std::shared_ptr<vorel::net::EventLoop> loop_;
    std::shared_ptr<InMemoryChannel> channel_;
    std::shared_ptr<wiressh::WireSSHHandler> handler_;
    std::shared_ptr<Opened> opened_ = std::make_shared<Opened>();
};

enum class Prefix { identification, keyExchange, signedIn };

// Takes the client through the honest prefix; returns the sealer for what follows, or nothing when the prefix
// did not get there (it always should).
std::optional<PacketSealer> runPrefix(ClientSession& session, vorel::net::EventLoop& loop, Prefix prefix,
                                      const wiressh::WireSSHTransportProtectionScheme& scheme, bool banner,
                                      bool ownIdentification)
{
    auto& channel = session.connection();
    channel.activate();
    drain(loop);
    if (prefix == Prefix::identification) {
        if (!ownIdentification) channel.deliver(ByteBuffer::fromString("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"));
        drain(loop);
        return PacketSealer();
    }
    using State = SSHConnectionStateMachine::State;
    const auto reached = [prefix](State state) {
        return prefix == Prefix::keyExchange ? state == State::userAuthentication : state == State::active;
    };
    PrefixServer server(scheme, banner);
    for (int round = 0; round < 64 && channel.isOpen(); ++round) {
        server.receive(channel.takeFlushed(), reached);
        channel.deliver(server.takeOutput());
        drain(loop);
        if (reached(server.machine().state())) return PacketSealer(server.machine().serializer());
    }
    return std::nullopt;
}

void runOne(const std::uint8_t* data, std::size_t size, const std::shared_ptr<vorel::net::EventLoop>& loop)
{
    vorel::fuzz::FuzzInput in(data, size);
    const std::uint32_t setup = in.number(1);
    const auto& schemes = vorel::SSHConnectionSetup::transportProtectionSchemes();
    const auto& scheme = schemes[in.number(1) % schemes.size()];
    const Prefix prefix = (setup & 3) == 0 ? Prefix::identification : (setup & 3) == 1 ? Prefix::keyExchange
                                                                                        : Prefix::signedIn;
    {
        ClientSession session(loop, setup & 0x10);
        auto sealer = runPrefix(session, *loop, prefix, scheme, setup & 0x20, setup & 0x80);
        if (!sealer) __builtin_trap(); // the honest prefix must always succeed
        auto& channel = session.connection();

        ByteBuffer pending;
        const auto deliverPending = [&] {
            if (pending.readableBytes() == 0) return;
            channel.deliver(std::move(pending));
            pending = ByteBuffer();
            drain(*loop);
            channel.takeFlushed();
        };
        int operations = 0;
        while (!in.empty() && channel.isOpen() && ++operations <= 512) {
            const std::uint32_t operation = in.number(1);
            const bool holdBurst = operation & 0x80;
            switch (operation & 0x0F) {
            case 0:
                sealer->seal(in.take(in.number(2)), pending);
                if (!holdBurst) deliverPending();
                break;
            case 1:
                pending.writeBytes(in.take(in.number(2)));
                if (!holdBurst) deliverPending();
                break;
            case 2:
                deliverPending();
                break;
            case 3:
                session.writeToShell(in.number(2));
                break;
            case 4:
                session.outputConsumed(in.number(4));
                break;
            case 5:
                session.forwardingRequest(operation & 0x10, static_cast<int>(in.number(2)));
                break;
            case 6:
                session.closeChild(operation & 0x10, static_cast<int>(in.number(1)));
                break;
            case 7: {
                const auto columns = static_cast<int>(in.number(2));
                session.resize(columns, static_cast<int>(in.number(2)));
                break;
            }
            case 8:
                session.openShell();
                break;
            case 9:
                deliverPending();
                channel.peerClosed();
                break;
            default:
                break;
            }
            drain(*loop);
            channel.takeFlushed();
        }
        deliverPending();
        session.disconnect();
        drain(*loop);
    }
    drain(*loop);
}

std::shared_ptr<vorel::net::EventLoop> fuzzLoop()
{
    static const auto loop = vorel::net::EventLoop::start("fuzz-ssh");
    return loop;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Nothing here is about Qt; its messages would only bury the fuzzer's own.
    vorel::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto loop = fuzzLoop();
    const auto outcome = loop->submit([&] { runOne(data, size, loop); }).waitResult();
    // Everything the connection meets must end as an error event or a failed promise, never escape.
    if (outcome.isFailure()) {
        try {
            std::rethrow_exception(outcome.error());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "escaped: %s\n", e.what());
        } catch (...) {
        }
        std::abort();
    }
    return 0;
}

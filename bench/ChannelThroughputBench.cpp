// Moves 1 GiB through one SSH channel to OpenSSH's sshd and back (the remote command is `cat`), once with
// this library and once with OpenSSH's own client (`ssh host cat`), same server, same cipher
// (aes256-gcm@openssh.com) and key exchange (curve25519-sha256), and prints both rates and their ratio. Both
// sides are timed the same way: from the start of the connection (for ssh, the start of the process) until
// the last echoed byte has arrived, so connecting, key exchange and sign-in count for both.
//
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/channel_throughput_bench [MiB]

#include "WireSSHChannels/SSHTestClient.h"

#include "Net/ChannelHandlerContext.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "support/RunCommand.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <string>

using namespace wiressh;
using namespace wiressh::test;
using namespace std::chrono;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Counts what the channel delivers and says when the channel has ended.
class Counter final : public vorel::net::ChannelHandler {
public:
    void channelRead(vorel::net::ChannelHandlerContext&, std::any message) override
    {
        received += std::any_cast<SSHChannelData&>(message).data.readableBytes();
    }
    void channelInactive(vorel::net::ChannelHandlerContext& context) override
    {
        ended.set_value();
        context.fireChannelInactive();
    }
    std::atomic<std::uint64_t> received{0};
    std::promise<void> ended;
};

double ourClient(vorel::test::SshdFixture& sshd, std::size_t bytes)
{
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    const auto chunk = vorel::net::ByteBuffer::fromBytes(std::vector<std::uint8_t>(MiB, 0x5a));
    const auto start = steady_clock::now();
    SSHTestClient client(sshd.host(), sshd.port(),
                         clientConfiguration(sshd.userName(), {WireSSHUserAuthenticationOffer::PrivateKey(key)}));
    if (!client.waitForAuthentication()) throw std::runtime_error("sign-in failed: " + client.firstError());

    auto counter = std::make_shared<Counter>();
    auto ended = counter->ended.get_future();
    auto promise = client.loop()->makePromise<std::shared_ptr<vorel::net::Channel>>();
    client.loop()->execute([&] {
        client.handler()->createChannel(promise, SSHChannelType::session(),
                                        [counter](const std::shared_ptr<vorel::net::Channel>& channel, const SSHChannelType&) {
                                            channel->pipeline().addLast(counter);
                                            return channel->eventLoop()->makeSucceededFuture();
                                        });
    });
    auto channel = promise.future().wait();
    channel->triggerUserOutboundEvent(SSHChannelRequestEvent::ExecRequest("cat", true)).wait();

    std::deque<vorel::net::Future<void>> inFlight;
    for (std::size_t sent = 0; sent < bytes; sent += MiB) {
        inFlight.push_back(channel->writeAndFlush(SSHChannelData{SSHChannelData::DataType::channel, chunk}));
        while (inFlight.size() > 16) {
            inFlight.front().wait();
            inFlight.pop_front();
        }
    }
    for (auto& future : inFlight) future.wait();
    channel->close(vorel::net::CloseMode::output).wait();
    ended.wait();
    const double seconds = duration<double>(steady_clock::now() - start).count();
    if (counter->received != bytes) throw std::runtime_error("echoed bytes are missing");
    return seconds;
}

double openSSHClient(vorel::test::SshdFixture& sshd, std::size_t bytes)
{
    const auto key = sshd.generateUserKey("ed25519");
    const std::string ssh = "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
                            " -o LogLevel=ERROR -c aes256-gcm@openssh.com -i " + key.privatePath + " -p " +
                            std::to_string(sshd.port()) + " " + sshd.userName() + "@" + sshd.host() + " cat";
    const std::string command =
        "head -c " + std::to_string(bytes) + " /dev/zero | " + ssh + " | wc -c";
    const auto start = steady_clock::now();
    const auto output = vorel::test::runChecked({"/bin/sh", "-c", command});
    const double seconds = duration<double>(steady_clock::now() - start).count();
    if (std::stoull(output) != bytes) throw std::runtime_error("ssh echoed " + output);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 1024;
    const std::size_t bytes = mebibytes * MiB;
    vorel::test::initTestEnvironment(); // a private folder for sshd, its keys and a private HOME
    vorel::test::SshdOptions options;
    options.config = {"Ciphers aes256-gcm@openssh.com", "KexAlgorithms curve25519-sha256"};
    vorel::test::SshdFixture sshd(options);

    const double ours = ourClient(sshd, bytes);
    const double theirs = openSSHClient(sshd, bytes);
    const auto rate = [&](double seconds) { return double(mebibytes) / seconds; };
    std::printf("%zu MiB through one channel to sshd's cat and back, aes256-gcm@openssh.com\n", mebibytes);
    std::printf("  WireSSH:        %7.2f s  %8.1f MiB/s\n", ours, rate(ours));
    std::printf("  OpenSSH client: %7.2f s  %8.1f MiB/s\n", theirs, rate(theirs));
    std::printf("  ratio WireSSH / OpenSSH: %.2f\n", rate(ours) / rate(theirs));
    vorel::test::cleanupTestEnvironment();
    return 0;
}

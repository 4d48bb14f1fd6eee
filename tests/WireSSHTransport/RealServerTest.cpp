/*
 * Runs the client state machine against real OpenSSH and Dropbear servers over loopback TCP. An
 * Endpoint gathers pending tasks and outgoing bytes, and drive() carries them between it and the
 * socket until a condition holds. signIn() connects and drives the endpoint to the active state,
 * and runCommand() then opens a channel on that session and collects the output. signIn() hands
 * back its session even when signing in failed, so a test has to check the state before it runs a
 * command.
 */
#include "ConnectionHarness.h"

#include "WireSSH/Wire/AES128GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/SSHPacketParser.h"
#include "WireSSH/BytesHelpers.h"
#include "support/DropbearFixture.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;
using S = SSHConnectionStateMachine::State;

namespace {

// A plain blocking TCP connection to a server on loopback.
class LoopbackSocket {
public:
    // Blocks until the connection stands and throws otherwise, so the other methods can rely on a
    // connected descriptor.
    explicit LoopbackSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~LoopbackSocket() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close the same number twice, perhaps
    // after another open file has taken it over.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    void send(const ByteBuffer& bytes)
    {
        // The kernel may accept only part of the data. If it takes 60000 of 100000 bytes, the view
        // shrinks to the last 40000 and the loop sends again.
        auto view = bytes.readableView();
        while (!view.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the whole test process instead of returning an error.
            const auto n = ::send(fd_, view.data(), view.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            view = view.subspan(static_cast<std::size_t>(n));
        }
    }
    // Up to 64 KiB, or nothing after `timeoutMs`; an empty buffer with eof() at the end.
    ByteBuffer receive(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a failed poll both return an empty buffer without setting eof_, so drive()
        // takes them as "nothing yet" and goes on.
        if (::poll(&p, 1, timeoutMs) <= 0) return {};
        std::uint8_t data[65536];
        const auto n = ::recv(fd_, data, sizeof data, 0);
        // Zero means the server closed the connection; a read error is treated the same way. eof_
        // is not reset afterwards.
        if (n <= 0) {
            eof_ = true;
            return {};
        }
        return ByteBuffer::fromBytes(std::span(data, static_cast<std::size_t>(n)));
    }
    bool eof() const { return eof_; }

private:
    int fd_;
    bool eof_ = false;
};

// Runs the endpoint over the socket, as the pipeline handler will, until
// `done` holds, an error ends it, or time runs out.
bool drive(Endpoint& endpoint, LoopbackSocket& socket, const std::function<bool()>& done, int seconds = 30,
           const std::function<void()>& afterEachRead = {})
{
    // The deadline is looked at once per pass, so a pass already under way, with its wait of up to
    // 100 ms, can run slightly past it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Tasks run before the outbox is read, so bytes they add leave in the same pass.
        while (endpoint.queue->runOne()) {
        }
        if (endpoint.outbox.readableBytes() > 0) socket.send(endpoint.takeOutbox());
        // Checked after sending, so whatever was written before the condition came true is already
        // on its way. An error wins over done(), which is then not called. The check for a closed
        // socket comes later, so a condition met by the last bytes received still counts.
        if (endpoint.error || done()) return !endpoint.error;
        if (socket.eof()) return false;
        auto bytes = socket.receive(100);
        if (bytes.readableBytes() > 0) endpoint.receive(bytes);
        if (afterEachRead) afterEachRead();
    }
    return false;
}

// Hands out the given offers in order, one per request, without looking at the methods the server
// lists. Once they are used up it answers with nullopt.
class KeyDelegate : public WireSSHClientUserAuthenticationDelegate {
public:
    KeyDelegate(std::string user, std::vector<WireSSHUserAuthenticationOffer::Offer> offers)
        : user_(std::move(user)), offers_(std::move(offers)) {}
    void nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods,
                                SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise) override
    {
        if (offers_.empty()) {
            promise.succeed(std::nullopt);
            return;
        }
        auto offer = offers_.front();
        // Removed before the promise completes, so a new request made from within succeed() gets
        // the next offer and not this one again.
        offers_.erase(offers_.begin());
        promise.succeed(WireSSHUserAuthenticationOffer(user_, "ssh-connection", std::move(offer)));
    }

private:
    std::string user_;
    std::vector<WireSSHUserAuthenticationOffer::Offer> offers_;
};

// Both parts sit behind pointers, so their addresses stay the same when a session is moved.
struct SignedIn {
    std::unique_ptr<LoopbackSocket> socket;
    std::unique_ptr<Endpoint> client;
};

// The result of drive() is dropped on purpose of the caller's own check: a failed sign-in shows as
// a state other than active, with the reason in errorText().
SignedIn signIn(int port, std::shared_ptr<WireSSHClientUserAuthenticationDelegate> auth,
                std::vector<std::string> kex = {}, WireSSHTransportProtectionSchemes schemes = Constants::bundledTransportProtectionSchemes())
{
    SSHClientConfiguration configuration(std::move(auth), std::make_shared<RecordingHostKeyDelegate>(), nullptr, std::move(schemes));
    configuration.keyExchangeAlgorithmsForTesting = std::move(kex);
    // Braced initializers are evaluated left to right, so the connection is made first and a
    // refused one throws before an endpoint exists.
    SignedIn session{std::make_unique<LoopbackSocket>(port),
                     std::make_unique<Endpoint>(SSHConnectionRole::client(std::move(configuration)))};
    session.client->write(*session.client->machine.start());
    drive(*session.client, *session.socket, [&] { return session.client->machine.state() == S::active; });
    return session;
}

// Opens a session channel, runs `command` and collects its output.
std::string runCommand(SignedIn& session, const std::string& command, const std::function<void()>& afterEachRead = {})
{
    auto& client = *session.client;
    client.forwarded.clear();
    // The window of 16777216 bytes is the amount the server may send before it needs an
    // adjustment. Nothing in this function extends it, so a command's output should stay below
    // that; the largest here is 4000000 bytes.
    client.write(SSHMultiMessage(M::ChannelOpenMessage{M::ChannelOpenMessage::Session{}, 0, 16777216, 32768}));
    std::optional<std::uint32_t> remote;
    drive(client, *session.socket, [&] {
        for (const auto& m : client.forwarded) {
            if (const auto* c = m.getIf<M::ChannelOpenConfirmationMessage>()) remote = c->senderChannel;
        }
        return remote.has_value();
    });
    if (!remote) return "no channel: " + client.errorText();
    // Emptied before the request goes out, so `seen` can start at 0 and the list holds only what
    // follows the channel's opening.
    client.forwarded.clear();
    client.write(SSHMultiMessage(M::ChannelRequestMessage{*remote, M::ChannelRequestMessage::Exec{command}, true}));
    std::string output;
    std::size_t seen = 0;
    bool closed = false;
    // The condition also does the collecting. drive() calls it on every pass while `forwarded`
    // keeps growing, and `seen` makes sure each message is added to the output once.
    drive(client, *session.socket, [&] {
        for (; seen < client.forwarded.size(); ++seen) {
            const auto& m = client.forwarded[seen];
            if (const auto* data = m.getIf<M::ChannelDataMessage>()) output += data->data.readableString();
            if (m.is<M::ChannelCloseMessage>()) closed = true;
        }
        return closed;
    }, 60, afterEachRead);
    // After an error or 60 seconds this is whatever had arrived by then, so callers compare the
    // whole text or its size.
    return output;
}

WireSSHPrivateKey userKey() { return WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate()); }

} // namespace

TEST(RealServers, KexInitPacketsDecodeAndTheHashKeepsTheBytesReceived)
{
    vorel::test::SshdFixture sshd;
    vorel::test::DropbearFixture dropbear;
    for (int port : {sshd.port(), dropbear.port()}) {
        LoopbackSocket socket(port);
        socket.send(ByteBuffer::fromString("SSH-2.0-WireSSHKit_1.0\r\n"));
        SSHPacketParser parser(false);
        Bytes received;
        std::vector<SSHMessage> messages;
        // At most 100 reads of up to 200 ms each, so a silent server fails the count below after
        // about 20 seconds instead of hanging the test.
        for (int i = 0; i < 100 && messages.size() < 2; ++i) {
            auto bytes = socket.receive(200);
            const auto chunk = readable(bytes);
            received.insert(received.end(), chunk.begin(), chunk.end());
            parser.append(bytes);
            while (auto message = parser.nextPacket()) messages.push_back(*message);
        }
        ASSERT_EQ(messages.size(), 2u) << "port " << port;
        const auto& version = messages[0].as<M::VersionMessage>().text;
        EXPECT_EQ(version.rfind("SSH-2.0-", 0), 0u);
        const auto& kexinit = messages[1].as<M::KeyExchangeMessage>();
        EXPECT_FALSE(kexinit.keyExchangeAlgorithms.empty());
        EXPECT_FALSE(kexinit.serverHostKeyAlgorithms.empty());

        // The payload kept for the exchange hash is exactly the bytes on the wire.
        const std::size_t start = version.size() + 2;
        // The length counts the padding-length byte, the payload and the padding, but not itself.
        // With length 20 and padding 6 the payload is 20 - 6 - 1 = 13 bytes, from start + 5 up to,
        // but not including, start + 18.
        const std::uint32_t length = (received[start] << 24) | (received[start + 1] << 16) | (received[start + 2] << 8) | received[start + 3];
        const std::uint8_t padding = received[start + 4];
        const Bytes payload(received.begin() + static_cast<std::ptrdiff_t>(start + 5),
                            received.begin() + static_cast<std::ptrdiff_t>(start + 4 + length - padding));
        EXPECT_EQ(readable(parser.lastKeyExchangePayload()), payload);
    }
}

TEST(RealServers, OurClientSignsInToOpenSSHWithEveryMethodAndRunsACommand)
{
    // The leading plus adds the method to sshd's default list; without it the list would be
    // replaced and the other methods below refused.
    vorel::test::SshdFixture sshd({{"KexAlgorithms +diffie-hellman-group14-sha1"}, {"ed25519", "ecdsa"}, std::nullopt});
    const auto key = userKey();
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    const std::vector<std::string> methods = {"curve25519-sha256", "curve25519-sha256@libssh.org", "ecdh-sha2-nistp256",
                                              "ecdh-sha2-nistp384", "ecdh-sha2-nistp521", "diffie-hellman-group14-sha1"};
    int round = 0;
    for (const auto& method : methods) {
        SCOPED_TRACE(method);
        // Even rounds offer the bundled schemes and odd rounds AES128-GCM alone, so the second,
        // fourth and sixth methods run with that cipher.
        auto schemes = round++ % 2 ? WireSSHTransportProtectionSchemes{WireSSHTransportProtectionScheme::of<AES128GCMOpenSSHTransportProtection>()}
                                   : Constants::bundledTransportProtectionSchemes();
        auto session = signIn(sshd.port(), std::make_shared<KeyDelegate>(sshd.userName(), std::vector<WireSSHUserAuthenticationOffer::Offer>{WireSSHUserAuthenticationOffer::PrivateKey(key)}),
                              {method}, schemes);
        ASSERT_EQ(session.client->machine.state(), S::active) << session.client->errorText() << "\n" << sshd.log();
        EXPECT_EQ(runCommand(session, "echo interop"), "interop\n") << sshd.log();
    }
}

TEST(RealServers, PasswordAndKeyboardInteractiveSignIns)
{
    vorel::test::SshdFixture sshd({{"UsePAM yes", "KbdInteractiveAuthentication yes"}, {"ed25519"}, std::string("pw-4711")});
    using O = WireSSHUserAuthenticationOffer;
    // Reaching the active state needs the client to ask the delegate again after the server
    // refuses the first password.
    auto wrongThenRight = std::make_shared<KeyDelegate>(sshd.userName(), std::vector<O::Offer>{O::Password{"nope"}, O::Password{"pw-4711"}});
    auto session = signIn(sshd.port(), wrongThenRight);
    ASSERT_EQ(session.client->machine.state(), S::active) << session.client->errorText() << "\n" << sshd.log();

    auto interactive = std::make_shared<KeyDelegate>(sshd.userName(), std::vector<O::Offer>{O::KeyboardInteractive{{"pw-4711"}}});
    auto second = signIn(sshd.port(), interactive);
    ASSERT_EQ(second.client->machine.state(), S::active) << second.client->errorText() << "\n" << sshd.log();
    bool prompted = false;
    // Shows that the sign-in really went through a prompt and its answer, not through some other
    // method.
    for (const auto& m : second.client->sent) prompted = prompted || m.is<M::UserAuthInfoResponseMessage>();
    EXPECT_TRUE(prompted);
}

TEST(RealServers, ReExchangesStartedByOpenSSHKeepTheStreamWhole)
{
    // sshd starts a new exchange after about 1 MiB. The 4000000 bytes read below pass that mark
    // three times, and the test asks for at least two to leave some room.
    vorel::test::SshdFixture sshd({{"RekeyLimit 1M"}, {"ed25519"}, std::nullopt});
    const auto key = userKey();
    sshd.authorize(key.publicKey().openSSHPublicKeyText());
    auto session = signIn(sshd.port(), std::make_shared<KeyDelegate>(sshd.userName(), std::vector<WireSSHUserAuthenticationOffer::Offer>{WireSSHUserAuthenticationOffer::PrivateKey(key)}));
    ASSERT_EQ(session.client->machine.state(), S::active) << session.client->errorText() << "\n" << sshd.log();
    // This sshd asks for strict key exchange, so every NEWKEYS below restarts
    // both sequence numbers; a wrong count would fail the next packet.
    EXPECT_TRUE(session.client->machine.strictKeyExchange());
    const auto sessionID = *session.client->machine.sessionIdentifier();

    int reExchanges = 0, heldWrites = 0;
    bool inExchange = false;
    auto& client = *session.client;
    const auto output = runCommand(session, "head -c 4000000 /dev/zero", [&] {
        const bool now = client.machine.state() != S::active;
        // Counts only the step from active to not active, so an exchange spread over several reads
        // counts once.
        if (now && !inExchange) {
            ++reExchanges;
            // Our own traffic in the middle of the server's re-exchange.
            client.write(SSHMultiMessage(M::IgnoreMessage{ByteBuffer::fromString("keepalive")}));
            if (client.machine.state() == S::rekeying || client.machine.state() == S::rekeyingReceivedNewKeysState) {
                // Unlike IGNORE, a channel message may not be sent between KEXINIT and NEWKEYS, so
                // this write has to wait for the exchange to end. A success adds 1 and a failure
                // 100, so a total below 100 means that no write reported an error.
                client.write(SSHMultiMessage(M::ChannelWindowAdjustMessage{0, 1}), [&](std::exception_ptr e) { heldWrites += e ? 100 : 1; });
            }
        }
        inExchange = now;
    });
    // A lost or repeated packet around a key change would alter the size.
    EXPECT_EQ(output.size(), 4000000u) << client.errorText() << "\n" << sshd.log();
    EXPECT_GE(reExchanges, 2);
    // The identifier comes from the first exchange and must outlive later ones, although the keys
    // change each time.
    EXPECT_EQ(*client.machine.sessionIdentifier(), sessionID);
    EXPECT_FALSE(client.error) << client.errorText();
    EXPECT_LT(heldWrites, 100);
}

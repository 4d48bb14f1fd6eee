/*
 * Streams seeded pseudo-random data through SSH channels and compares SHA-256 digests and byte
 * counts at the two ends. A Payload makes the bytes and hashes them as it hands them out, upload()
 * feeds them to a channel with a bounded number of writes outstanding, and a ChannelRecorder
 * collects what the server sends back. Each digest is taken only after the last chunk has been
 * drawn and the channel has gone inactive. All tests but one sign in to an sshd fixture with a
 * fresh key; the other uses a scripted server and a password. Exit signals and several channels at
 * once are covered first.
 */
#include "SSHTestClient.h"

#include "Net/ChannelError.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "support/AsyncSSHServerFixture.h"
#include "support/SshdFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace wiressh;
using namespace wiressh::test;
using namespace vorel::test;

namespace {

using Offer = WireSSHUserAuthenticationOffer;
constexpr std::size_t MiB = 1024 * 1024;

// Deterministic pseudo-random bytes, one chunk at a time, with the digest of all handed out.
class Payload {
public:
    explicit Payload(std::uint64_t seed) : random_(seed) {}
    // Fills whole 8-byte words only, so a size that is not a multiple of 8 ends in zeros: next(20)
    // gives 16 random bytes and 4 zero bytes. The zeros are hashed too, so the digest still
    // matches what is sent.
    std::vector<std::uint8_t> next(std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            const std::uint64_t word = random_();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        hash_.update(bytes.data(), bytes.size());
        return bytes;
    }
    // Covers what next() has handed out so far, so it must be read after the last chunk.
    std::string digest() { return hash_.hexDigest(); }

private:
    std::mt19937_64 random_;
    Sha256 hash_;
};

// Members are destroyed in reverse order, so the client goes away while its server still exists.
struct SignedIn {
    std::unique_ptr<SshdFixture> sshd;
    std::unique_ptr<SSHTestClient> client;
};

// Uses EXPECT because an ASSERT cannot return from a function that gives a value. A failed sign-in
// is therefore recorded and the caller still gets the client and goes on.
SignedIn signIn(SshdOptions options = {})
{
    SignedIn s;
    s.sshd = std::make_unique<SshdFixture>(options);
    const auto key = WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate());
    // The server has to know the key before the client that offers it is created.
    s.sshd->authorize(key.publicKey().openSSHPublicKeyText());
    s.client = std::make_unique<SSHTestClient>(s.sshd->host(), s.sshd->port(),
                                               clientConfiguration(s.sshd->userName(), {Offer::PrivateKey(key)}));
    EXPECT_TRUE(s.client->waitForAuthentication()) << s.client->firstError();
    return s;
}

// Writes `total` bytes of `payload` with at most 16 MiB in flight, then closes the output. Every write's
// promise must succeed.
void upload(vorel::net::Channel& channel, Payload& payload, std::size_t total, std::size_t chunk = MiB)
{
    std::deque<vorel::net::Future<void>> inFlight;
    for (std::size_t sent = 0; sent < total; sent += chunk) {
        // The last chunk is cut to what remains, so a total that is not a multiple of the chunk
        // size is still sent exactly.
        const auto bytes = payload.next(std::min(chunk, total - sent));
        inFlight.push_back(channel.writeAndFlush(SSHChannelData{SSHChannelData::DataType::channel,
                                                                vorel::net::ByteBuffer::fromBytes(bytes)}));
        // The limit counts writes, not bytes: 16 writes are 16 MiB with the default chunk but 1
        // MiB with 64 KiB chunks. Once a 17th is queued, the oldest must finish before more data
        // is made.
        while (inFlight.size() > 16) {
            const auto written = inFlight.front().waitFor(60s);
            // A fatal failure leaves only this function; the calling test goes on to its own
            // checks.
            ASSERT_TRUE(written && written->isSuccess()) << (written ? describe(written->error()) : "time-out");
            inFlight.pop_front();
        }
    }
    for (auto& future : inFlight) {
        const auto written = future.waitFor(60s);
        ASSERT_TRUE(written && written->isSuccess()) << (written ? describe(written->error()) : "time-out");
    }
    // The end-of-file lets a command that reads all its input, such as sha256sum, finish and
    // print. Without it the wait for the channel to go inactive would run into its time-out.
    const auto closed = channel.close(vorel::net::CloseMode::output).waitFor(60s);
    ASSERT_TRUE(closed && closed->isSuccess());
}

// Sends `size` bytes through `command` (which must print the SHA-256 of its input first on its output).
void expectUploadDigest(SSHTestClient& client, const std::string& command, std::size_t size, std::uint64_t seed)
{
    auto recorder = std::make_shared<ChannelRecorder>();
    auto channel = client.exec(command, recorder);
    ASSERT_TRUE(channel);
    Payload payload(seed);
    upload(*channel, payload, size);
    ASSERT_TRUE(recorder->waitUntilInactive(120s));
    // A SHA-256 digest is 64 hex digits; sha256sum prints a file name after it, which is cut off
    // here. Empty output gives an empty string and a plain mismatch.
    EXPECT_EQ(recorder->output().substr(0, 64), payload.digest());
    EXPECT_EQ(recorder->exitStatus(), 0);
}

// Writes a file of `size` bytes of `payload` into `directory` and gives its path.
std::string writePayloadFile(const std::string& directory, Payload& payload, std::size_t size)
{
    // The name is fixed, so a second payload in the same directory replaces the first.
    const std::string path = directory + "/payload.bin";
    std::ofstream file(path, std::ios::binary);
    for (std::size_t written = 0; written < size; written += MiB) {
        const auto bytes = payload.next(std::min(MiB, size - written));
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return path;
}

// Has the server send a file of `size` bytes made here, and compares digests.
void expectDownloadDigest(SSHTestClient& client, const std::string& directory, std::size_t size, std::uint64_t seed)
{
    const std::string path = directory + "/payload.bin";
    Payload payload(seed);
    {
        // The inner scope closes the stream, which flushes it before `cat` opens the file.
        // Otherwise the tail could be missing from the download.
        std::ofstream file(path, std::ios::binary);
        for (std::size_t written = 0; written < size; written += MiB) {
            const auto bytes = payload.next(std::min(MiB, size - written));
            file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    auto recorder = std::make_shared<ChannelRecorder>(true);
    ASSERT_TRUE(client.exec("cat " + path, recorder));
    ASSERT_TRUE(recorder->waitUntilInactive(120s));
    EXPECT_EQ(recorder->receivedBytes(), size);
    EXPECT_EQ(recorder->outputDigest(), payload.digest());
    EXPECT_EQ(recorder->exitStatus(), 0);
}

} // namespace

TEST(SSHChannelData, SignalledCommandReportsItsExitSignal)
{
    auto s = signIn();
    auto recorder = std::make_shared<ChannelRecorder>();
    // The shell expands $$ to its own process id and so kills itself. The server then reports a
    // signal in place of an exit status, which is why the status must stay empty.
    ASSERT_TRUE(s.client->exec("kill -TERM $$", recorder));
    ASSERT_TRUE(recorder->waitUntilInactive());
    ASSERT_TRUE(recorder->exitSignal());
    EXPECT_EQ(recorder->exitSignal()->signalName, "TERM");
    EXPECT_EQ(recorder->exitStatus(), std::nullopt);
}

TEST(SSHChannelData, FiveChannelsRunAtOnce)
{
    auto s = signIn();
    std::vector<std::shared_ptr<ChannelRecorder>> recorders;
    std::vector<vorel::net::Future<std::shared_ptr<vorel::net::Channel>>> opening;
    for (int i = 0; i < 5; ++i) {
        recorders.push_back(std::make_shared<ChannelRecorder>());
        // All five opens are issued before the first is waited for, so they overlap.
        opening.push_back(s.client->openChannel(SSHChannelType::session(), recorders.back()));
    }
    for (int i = 0; i < 5; ++i) {
        auto opened = opening[i].waitFor(20s);
        ASSERT_TRUE(opened && opened->isSuccess());
        // The sleep keeps the five commands alive together, and the number in the text shows
        // whether output reached the channel that asked for it.
        opened->value()->triggerUserOutboundEvent(
            SSHChannelRequestEvent::ExecRequest("sleep 1; echo channel " + std::to_string(i), true));
    }
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(recorders[i]->waitUntilInactive());
        EXPECT_EQ(recorders[i]->output(), "channel " + std::to_string(i) + "\n");
        EXPECT_EQ(recorders[i]->successes(), 1); // the exec request's reply
    }
}

TEST(SSHChannelData, QuarterGibibyteEachWayArrivesByteForByte)
{
    auto s = signIn();
    // Every transfer in these tests has its own seed, so data from one cannot pass for data from
    // another.
    expectUploadDigest(*s.client, "sha256sum", 256 * MiB, 1);
    expectDownloadDigest(*s.client, s.sshd->directory(), 256 * MiB, 2);
}

// Backpressure in one direction must not stall the other: the connection stops reading only while the socket
// cannot take more, and both directions keep moving.
TEST(SSHChannelData, BothDirectionsAtOnceOnOneConnection)
{
    // 64 MiB each way keeps the test quick under the sanitizers; the channel benchmark moves a gibibyte
    // each way at once.
    constexpr std::size_t size = 64 * MiB;
    auto s = signIn();
    Payload down(6);
    const std::string path = writePayloadFile(s.sshd->directory(), down, size);
    auto downloaded = std::make_shared<ChannelRecorder>(true);
    // Not waited for here: the download can run while upload() below keeps this thread busy.
    ASSERT_TRUE(s.client->exec("cat " + path, downloaded));
    auto uploaded = std::make_shared<ChannelRecorder>();
    auto upChannel = s.client->exec("sha256sum", uploaded);
    ASSERT_TRUE(upChannel);
    Payload up(7);
    upload(*upChannel, up, size);
    ASSERT_TRUE(uploaded->waitUntilInactive(120s));
    ASSERT_TRUE(downloaded->waitUntilInactive(120s));
    EXPECT_EQ(uploaded->output().substr(0, 64), up.digest());
    EXPECT_EQ(downloaded->receivedBytes(), size);
    EXPECT_EQ(downloaded->outputDigest(), down.digest());
    EXPECT_EQ(s.client->firstError(), "");
}

TEST(SSHChannelData, TransfersSurviveSshdReKeyingEveryMebibyte)
{
    SshdOptions options;
    // sshd renegotiates keys after about 1 MiB, so each 32 MiB transfer crosses some thirty key
    // exchanges with data in flight.
    options.config = {"RekeyLimit 1M"};
    auto s = signIn(options);
    expectUploadDigest(*s.client, "sha256sum", 32 * MiB, 3);
    expectDownloadDigest(*s.client, s.sshd->directory(), 32 * MiB, 4);
    EXPECT_TRUE(s.client->recorder()->errorList().empty());
}

TEST(SSHChannelData, EchoSurvivesTheScriptedServerReKeyingEvery64KiB)
{
    AsyncSSHServerOptions options;
    options.passwords = {{"alice", "pw"}};
    options.rekeyBytes = 65536;
    AsyncSSHServerFixture server(options);
    SSHTestClient client(server.host(), server.port(), clientConfiguration("alice", {Offer::Password{"pw"}}));
    ASSERT_TRUE(client.waitForAuthentication()) << client.firstError();

    auto recorder = std::make_shared<ChannelRecorder>(true);
    auto channel = client.exec("echo", recorder);
    ASSERT_TRUE(channel);
    Payload sent(5);
    // The chunk is as large as the re-keying threshold, 65536 bytes, so the 64 writes are spread
    // over many key exchanges. The server returns the input itself, so the sent digest is compared
    // with the received one directly.
    upload(*channel, sent, 4 * MiB, 64 * 1024);
    ASSERT_TRUE(recorder->waitUntilInactive(120s)) << server.log();
    EXPECT_EQ(recorder->receivedBytes(), 4 * MiB);
    EXPECT_EQ(recorder->outputDigest(), sent.digest());
    EXPECT_EQ(client.firstError(), "");
}

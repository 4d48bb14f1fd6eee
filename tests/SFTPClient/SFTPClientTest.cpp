/*
 * Drives the SFTP client against SSH servers started for the tests and compares what it reports
 * with what lies on the server's disk. startPeer puts sshd or dropbear behind Peer, Session stores
 * that server's host key and signs in, and SFTPFileOperations then works through the session's
 * client. The peer has to exist before the session, which reads host, port and keys from it. Some
 * helpers read /proc to see open files and child processes, so they need Linux.
 */
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"
#include "SSH/HostKeyStore.h"
#include "SSH/PasswordCache.h"

#include "support/AsyncSSHServerFixture.h"
#include "support/DropbearFixture.h"
#include "support/LoginUser.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace vorel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The two servers every behaviour is checked against, behind one face.
struct Peer {
    virtual ~Peer() = default;
    virtual std::string host() const = 0;
    virtual int port() const = 0;
    virtual std::string home() const = 0;
    virtual std::string hostKeyLine() const = 0;
    virtual std::string userKeyPath() = 0;
    virtual void stop() = 0;
    virtual pid_t pid() const = 0;
};

// Adapts a fixture to Peer by forwarding each call. The fixtures need no common base class, only
// the same method names; constructor arguments go to the fixture unchanged.
template <class Fixture>
struct PeerOf final : Peer {
    template <class... A>
    explicit PeerOf(A&&... options) : fixture(std::forward<A>(options)...) {}
    std::string host() const override { return fixture.host(); }
    int port() const override { return fixture.port(); }
    std::string home() const override { return fixture.home(); }
    std::string hostKeyLine() const override { return fixture.hostKeyLine(); }
    // Asks the fixture to generate a key on each call, so this is an action and not a plain
    // getter; that is why it is not const.
    std::string userKeyPath() override { return fixture.generateUserKey().privatePath; }
    void stop() override { fixture.stop(); }
    pid_t pid() const override { return fixture.pid(); }
    Fixture fixture;
};

// Any kind other than "dropbear" starts sshd. The extra configuration lines reach sshd only; with
// dropbear they are ignored.
std::unique_ptr<Peer> startPeer(const std::string& kind, std::vector<std::string> sshdConfig = {})
{
    if (kind == "dropbear") return std::make_unique<PeerOf<test::DropbearFixture>>();
    test::SshdOptions options;
    options.config = std::move(sshdConfig);
    return std::make_unique<PeerOf<test::SshdFixture>>(options);
}

// A client signed in with a key, its host key already trusted.
struct Session {
    explicit Session(Peer& peer) : store(test::makeTempDir("hosts") + "/known_hosts"), client(store)
    {
        // The host key has to be stored before connect, which is given no way to ask about an
        // unknown one. No password callback is passed either, so the sign-in rests on the private
        // key.
        store.remember(peer.host(), peer.port(), peer.hostKeyLine());
        params.host = peer.host();
        params.port = peer.port();
        params.username = test::LoginUser::current().name;
        params.privateKeyPEM = test::readTextFile(peer.userKeyPath());
        client.connect(params);
    }
    // Declared before the client, which is constructed from it: members are built in this order
    // and destroyed in reverse, so the store outlives the client.
    HostKeyStore store;
    SSHConnectParams params;
    SFTPClient client;
};

// Hashes a file in blocks of 1 MiB, so that a large one need not fit in memory, and returns the
// digest as lowercase hex.
std::string sha256Of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    // The last read usually comes up short and fails, yet has delivered bytes; gcount lets them
    // through. For a file of 70000 bytes the first read fails with gcount 70000 and is hashed, and
    // the second gives 0 and ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(in.gcount()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Fills a file from a seeded generator, so the same seed and size give the same bytes on each run.
// Size 0 still creates the file, empty.
void writeRandomFile(const std::string& path, std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint32_t> block(1 << 16);
    while (size > 0) {
        for (auto& word : block) word = random();
        // A block holds 65536 words, or 262144 bytes. Only the part still needed is written: 70000
        // bytes take one cut block, 64 MiB takes 256 full ones.
        const std::size_t n = std::min(size, block.size() * sizeof(std::uint32_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// Whether any process has a file whose path holds `name` open.
bool someProcessHasOpen(const std::string& name)
{
    for (const auto& process : fs::directory_iterator("/proc")) {
        std::error_code error;
        // Entries of /proc that are no process have no fd folder, and a process can end during the
        // scan. With the error code given, such a folder yields an empty loop instead of an
        // exception.
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
            const auto target = fs::read_symlink(fd.path(), error);
            if (!error && target.string().find(name) != std::string::npos) return true;
        }
    }
    return false;
}

// Returns the root and all processes found below it. /proc need not list a parent before its
// child, so the passes repeat until one adds nothing; a grandchild met too early is picked up in
// the next pass.
std::vector<pid_t> descendantsOf(pid_t root)
{
    std::vector<pid_t> found{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& process : fs::directory_iterator("/proc")) {
            const std::string name = process.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(process.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The program name stands in parentheses and may itself hold spaces or a closing
            // parenthesis, so the fields are counted from the last one. In "812 (sshd) S 790" what
            // follows is the state S and the parent 790. A process that has ended gives an empty
            // line and is skipped.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state;
            int parent = 0;
            std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
            const pid_t pid = std::stoi(name);
            if (std::find(found.begin(), found.end(), parent) != found.end() &&
                std::find(found.begin(), found.end(), pid) == found.end()) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    return found;
}

SFTPError errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SFTPError& error) {
        return error;
    }
    ADD_FAILURE() << "no SFTPError";
    return SFTPError::unexpectedResponse();
}

// The parameter is the kind given to startPeer, so each TEST_P runs once per server.
class SFTPClientAgainst : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Servers, SFTPClientAgainst, ::testing::Values("sshd", "dropbear"));

TEST_P(SFTPClientAgainst, folderOperationsAndSortedListing)
{
    auto peer = startPeer(GetParam());
    Session session(*peer);
    SFTPFileOperations files(session.client);

    // The session starts in the login user's home, so the relative paths below resolve there.
    EXPECT_EQ(files.realpath("."), test::LoginUser::current().home);
    files.mkdir("work");
    for (const std::string folder : {"work/beta", "work/Alpha"}) files.mkdir(folder);
    for (const std::string file : {"zeta.txt", "Able.txt", "middle.txt"})
        test::writeTextFile(peer->home() + "/work/" + file, file);

    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const auto& item : files.list("work")) {
        names.push_back(item.name);
        folders.push_back(item.isDirectory);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Able.txt", "middle.txt", "zeta.txt"}));
    EXPECT_EQ(folders, (std::vector<bool>{true, true, false, false, false}));

    files.rename("work/zeta.txt", "work/beta/moved.txt");
    // Each file holds its own name as its text: "zeta.txt" makes 8 bytes.
    EXPECT_EQ(files.stat("work/beta/moved.txt").size, std::optional<std::uint64_t>(8));
    files.remove("work/beta/moved.txt");
    files.rmdir("work/beta");
    EXPECT_FALSE(fs::exists(peer->home() + "/work/beta"));
    EXPECT_EQ(errorOf([&] { files.stat("work/beta"); }).code(), 2u); // no such file
}

TEST_P(SFTPClientAgainst, roundTripsKeepEveryByte)
{
    auto peer = startPeer(GetParam());
    Session session(*peer);
    SFTPFileOperations files(session.client);
    const std::string local = test::makeTempDir("round");

    // An empty file, one of 70000 bytes and one of 64 MiB (67108864 bytes). The size doubles as
    // the seed.
    for (const std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{64} << 20}) {
        SCOPED_TRACE(size);
        const std::string name = "file-" + std::to_string(size);
        writeRandomFile(local + "/" + name, size, static_cast<unsigned>(size));
        files.upload(local + "/" + name, name);
        files.download(name, local + "/" + name + ".back");
        const auto original = sha256Of(local + "/" + name);
        // The server's copy and the file brought back are checked separately, which shows whether
        // the upload or the download changed a byte.
        EXPECT_EQ(sha256Of(peer->home() + "/" + name), original);
        EXPECT_EQ(sha256Of(local + "/" + name + ".back"), original);
        EXPECT_EQ(fs::file_size(local + "/" + name + ".back"), size);
    }
}

TEST_P(SFTPClientAgainst, cancelledTransfersCloseTheirHandleAndKeepTheOldFile)
{
    auto peer = startPeer(GetParam());
    Session session(*peer);
    SFTPFileOperations files(session.client);
    const std::string local = test::makeTempDir("cancel");
    // The search for open files covers all processes on the machine. The process id and server
    // kind in the name keep it from matching the file of another run.
    const std::string remoteName = "cancel-source-" + std::to_string(::getpid()) + "-" + GetParam();
    writeRandomFile(peer->home() + "/" + remoteName, 4 << 20, 7);
    test::writeTextFile(local + "/target", "the old contents");

    auto token = std::make_shared<CancelToken>();
    bool sawOpenHandle = false;
    const auto error = errorOf([&] {
        files.download(remoteName, local + "/target", token, [&](double) {
            // Progress may be reported again after the cancel. Returning early keeps a later
            // report, when the handle may already be closed, from overwriting what the first one
            // saw.
            if (token->isCancelled()) return;
            sawOpenHandle = someProcessHasOpen(remoteName); // the server holds the file while we read it
            token->cancel();
        });
    });
    EXPECT_EQ(error.kind(), SFTPError::Kind::cancelled);
    EXPECT_TRUE(sawOpenHandle);
    // The server closes the file in its own time, after the download has already failed here, so
    // this polls for up to 10 seconds.
    EXPECT_TRUE(test::waitUntil([&] { return !someProcessHasOpen(remoteName); }, 10s));
    EXPECT_EQ(test::readTextFile(local + "/target"), "the old contents");
    // The folder holds "target" and nothing else: a cancelled download leaves no partial file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 1);
    // The connection stays usable after the cancel.
    EXPECT_EQ(files.stat(remoteName).size, std::optional<std::uint64_t>(4 << 20));
}

TEST(SFTPClient, aListingTheServerCannotReadFails)
{
    // The tests sign in as root, whom file modes do not stop: a server that
    // refuses to read folders stands in for an unreadable one.
    auto peer = startPeer("sshd", {"Subsystem sftp internal-sftp -P readdir"});
    Session session(*peer);
    SFTPFileOperations files(session.client);
    files.mkdir("closed");
    const auto refused = errorOf([&] { files.list("closed"); });
    EXPECT_EQ(refused.kind(), SFTPError::Kind::status);
    EXPECT_EQ(refused.code(), 3u); // permission denied
    EXPECT_EQ(errorOf([&] { files.list("missing"); }).code(), 2u);
    // Resolving a path still works, so a refused listing costs neither the session nor the other
    // requests.
    EXPECT_EQ(files.realpath("closed"), test::LoginUser::current().home + "/closed");
}

// A server without the subsystem answers the request with a failure: connect says so at once instead of
// waiting for a version that never comes.
TEST(SFTPClient, aRefusedSubsystemFailsTheConnectAtOnce)
{
    auto peer = startPeer("sshd", {"Subsystem other-subsystem /bin/true"});
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    store.remember(peer->host(), peer->port(), peer->hostKeyLine());
    SSHConnectParams params;
    params.host = peer->host();
    params.port = peer->port();
    params.username = test::LoginUser::current().name;
    params.privateKeyPEM = test::readTextFile(peer->userKeyPath());
    SFTPClient client(store);
    // No password callback is needed: the sign-in itself succeeds with the key, and the failure
    // comes afterwards, when the subsystem is requested.
    const auto refused = errorOf([&] { client.connect(params); });
    EXPECT_EQ(refused.kind(), SFTPError::Kind::handshakeFailed);
    // This is the text of SFTPError::subsystemRefused(), carried here as the detail of a failed
    // handshake.
    EXPECT_EQ(refused.detail(), "The server refused the SFTP subsystem.");
}

// A listing the server never ends stops at the bound instead of filling memory.
TEST(SFTPClient, aListingThatNeverEndsFailsAtTheCap)
{
    test::AsyncSSHServerOptions options;
    options.passwords = {{"alice", "pw"}};
    options.sftpTree = "bottomless";
    test::AsyncSSHServerFixture server(options);
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    store.remember(server.host(), server.port(), server.hostKeyLine());
    SSHConnectParams params;
    params.host = server.host();
    params.port = server.port();
    params.username = "alice";
    SFTPClient client(store);
    client.connect(params, [](UserAuthDelegate::PasswordAnswer answer) { answer("pw"); });
    const auto tooLarge = errorOf([&] { SFTPFileOperations(client).list("/"); });
    EXPECT_EQ(tooLarge.kind(), SFTPError::Kind::status);
    // The client's own limit is reported as a status with code 4, the general failure of SFTP, so
    // a caller can tell it from a server's answer only by the detail.
    EXPECT_EQ(tooLarge.code(), 4u);
    EXPECT_EQ(tooLarge.detail(), "The folder listing is too large.");
}

TEST_P(SFTPClientAgainst, aDroppedConnectionFailsWaitingAndLaterRequestsAtOnce)
{
    auto peer = startPeer(GetParam());
    Session session(*peer);
    // Frozen, the server holds our requests unanswered until it goes away.
    const auto frozen = descendantsOf(peer->pid());
    for (const pid_t pid : frozen) ::kill(pid, SIGSTOP);
    std::vector<net::Future<SFTPResponse>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(session.client.send(SFTPPacketType::realpath, SFTPRequestFrame::pathBody(".")));
    // Gives a server that is still running time to answer. Without the pause, the futures could
    // look unanswered merely because they were checked too soon.
    std::this_thread::sleep_for(300ms);
    for (const auto& future : waiting) EXPECT_FALSE(future.isCompleted());
    EXPECT_FALSE(session.client.ended().isCompleted());

    peer->stop();
    EXPECT_TRUE(session.client.ended().waitFor(5s));
    for (const auto& future : waiting) {
        const auto result = future.waitFor(5s);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->isFailure());
        // The future carries its error as an exception pointer, so it has to be thrown again to be
        // compared. Another exception type would leave the test and fail it.
        try {
            std::rethrow_exception(result->error());
        } catch (const SFTPError& error) {
            EXPECT_EQ(error, SFTPError::connectionLost());
        }
    }
    const auto start = std::chrono::steady_clock::now();
    SFTPFileOperations files(session.client);
    EXPECT_EQ(errorOf([&] { files.realpath("."); }), SFTPError::connectionLost());
    // A request on a dead connection must fail from the recorded state and not by running into a
    // timeout, hence the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Closing the dead client does not turn what ended it into "Not connected.".
    session.client.close();
    EXPECT_EQ(errorOf([&] { files.realpath("."); }), SFTPError::connectionLost());
}

TEST(SFTPClient, requestsBeforeConnectAndAfterCloseFailWithNotConnected)
{
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    SFTPClient client(store);
    SFTPFileOperations files(client);
    // This client never connected, yet the error equals the one after close below.
    EXPECT_EQ(errorOf([&] { files.realpath("."); }), SFTPError::notConnected());

    auto peer = startPeer("sshd");
    Session session(*peer);
    SFTPFileOperations connected(session.client);
    EXPECT_EQ(connected.realpath("/"), "/");
    EXPECT_FALSE(session.client.ended().isCompleted());
    session.client.close();
    EXPECT_TRUE(session.client.ended().waitFor(5s));
    EXPECT_EQ(errorOf([&] { connected.realpath("/"); }), SFTPError::notConnected());
    // Closing is final: the same client refuses to connect again, even with parameters that worked
    // before. A new connection needs a new client.
    EXPECT_EQ(errorOf([&] { session.client.connect(session.params); }), SFTPError::notConnected());
}

// Cut to 16 bits, port + 65536 would reach the server's own port.
TEST(SFTPClient, aPortOutsideTheRangeIsRefusedNotWrapped)
{
    auto peer = startPeer("sshd");
    Session session(*peer);
    session.client.close();
    // A fresh client is needed, since a closed one would fail with notConnected before its port
    // mattered. The store already knows the server's host key, so a wrapped port would really
    // connect and the test would notice.
    SFTPClient client(session.store);
    auto params = session.params;
    params.port += 65536;
    try {
        client.connect(params);
        ADD_FAILURE() << "connected to port " << params.port;
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "The target port must lie between 0 and 65535.");
    }
}

TEST(SFTPClient, aTypedPasswordIsCachedOnlyOnceTheServerAcceptedIt)
{
    test::DropbearOptions options;
    options.password = "right horse";
    test::DropbearFixture dropbear(options);
    HostKeyStore store(test::makeTempDir("hosts") + "/known_hosts");
    store.remember(dropbear.host(), dropbear.port(), dropbear.hostKeyLine());
    SSHConnectParams params;
    params.host = dropbear.host();
    params.port = dropbear.port();
    params.username = dropbear.userName();
    params.cachePassword = true;

    std::vector<std::string> typed{"wrong", "right horse"};
    std::vector<std::optional<std::string>> cachedWhenAsked;
    SFTPClient client(store);
    client.connect(params, [&](UserAuthDelegate::PasswordAnswer answer) {
        // Looks into the cache at each prompt, before answering. The first look shows that it
        // starts empty, the second that the refused "wrong" was not stored.
        cachedWhenAsked.push_back(PasswordCache::shared().lookup(params.passwordCacheKey()));
        auto next = typed.front();
        typed.erase(typed.begin());
        answer(next);
    });
    // Two entries also mean exactly two prompts: one for the wrong password and one for the right
    // one.
    EXPECT_EQ(cachedWhenAsked, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(PasswordCache::shared().lookup(params.passwordCacheKey()), std::optional<std::string>("right horse"));
    EXPECT_EQ(SFTPFileOperations(client).realpath("/"), "/");
}

} // namespace
} // namespace vorel

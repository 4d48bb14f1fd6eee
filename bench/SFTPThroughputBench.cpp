// Uploads and downloads one large file through the file manager's model and
// through OpenSSH's sftp with its defaults, against one sshd on loopback
// limited to a single cipher, and prints each side's time and our ratios.
// Each side is timed whole, as a user waits for it: from the start of a
// process of its own to its end, with connecting and signing in included
// (ours runs as this program again, with one transfer to make).
//
// The kernel's write-back would bill whichever side runs second for flushing
// the first side's copy: the source is flushed once before any side runs, and
// each copy is compared with the source and removed right after its side.
// Size in MiB from VOREL_SFTP_BENCH_MIB (default 1024); rounds (each side of
// each direction once per round, ours first and sftp first in turn) from
// VOREL_SFTP_BENCH_ROUNDS (default 2).
#include "Core/HeapTuning.h"
#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/TransferFeedback.h"
#include "SSH/HostKeyStore.h"

#include "support/LoginUser.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include "MainThreadLoop.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace vorel;

const char* cipher = "aes256-gcm@openssh.com";

void writeRandomFile(const std::string& path, std::size_t size)
{
    std::mt19937_64 random(1);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    while (size > 0) {
        for (auto& word : block) word = random();
        const std::size_t n = std::min(size, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// Written back to the disk now, so that no side pays for it later.
void flush(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::fprintf(stderr, "cannot flush %s\n", path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

bool sameContent(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (first && second) {
        first.read(x.data(), std::streamsize(x.size()));
        second.read(y.data(), std::streamsize(y.size()));
        if (first.gcount() != second.gcount() || std::memcmp(x.data(), y.data(), size_t(first.gcount())) != 0)
            return false;
    }
    return !first && !second;
}

// Compares a side's copy with the source and removes it at once.
void checkAndRemove(const std::string& copy, const std::string& source)
{
    if (!sameContent(copy, source)) {
        std::fprintf(stderr, "%s differs from the source\n", copy.c_str());
        std::exit(1);
    }
    std::filesystem::remove(copy);
}

// Seconds from starting the program to its end.
double timeProcess(const std::vector<std::string>& argv)
{
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& argument : argv) line += argument + " ";
        std::fprintf(stderr, "failed: %s\n", line.c_str());
        std::exit(1);
    }
    return seconds;
}

class SilentFeedback final : public TransferFeedback {
public:
    void playCompleteSound() override {}
    bool isApplicationActive() const override { return true; }
    void notify(const QString&, const QString&) override {}
};

// The file manager's side, as a process of its own: connect, sign in with the
// key, make one transfer, end. Arguments: upload|download, port, key file,
// source path, target (a remote folder to upload into, or a local file).
int runOurSide(int argc, char** argv)
{
    // As the application's own start does.
    tuneHeapForBulkTransfers();
    QCoreApplication application(argc, argv);
    const std::string direction = argv[2];
    SSHConnection connection;
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = std::stoi(argv[3]);
    connection.username = QString::fromStdString(test::LoginUser::current().name);
    SFTPCommanderModel::Environment environment;
    environment.feedback = std::make_shared<SilentFeedback>();
    const std::string pem = test::readTextFile(argv[4]);
    environment.connectParams = [pem](const SSHConnection& record) {
        SSHConnectParams params;
        params.host = record.host.toStdString();
        params.port = int(record.port);
        params.username = record.username.toStdString();
        params.privateKeyPEM = pem;
        return params;
    };
    SFTPCommanderModel model(connection, environment);
    model.connect();
    while (!model.phase().is(SFTPCommanderModel::Phase::Case::ready) || model.isBusy()) {
        if (model.phase().is(SFTPCommanderModel::Phase::Case::failed)) {
            std::fprintf(stderr, "connect failed: %s\n", model.phase().message.toStdString().c_str());
            return 1;
        }
        bench::runMainLoopFor(20);
    }
    const QUuid id = direction == "upload"
        ? model.startUpload(QString::fromLocal8Bit(argv[5]), argv[6])
        : model.startDownload(argv[5], QString::fromLocal8Bit(argv[6]));
    for (;;) {
        bench::runMainLoopFor(20);
        for (const TransferJob& job : model.transfers()) {
            if (job.id != id || !job.done) continue;
            if (job.error) {
                std::fprintf(stderr, "job failed: %s\n", job.error->toStdString().c_str());
                return 1;
            }
            return 0;
        }
    }
}

struct Pair {
    double ours = 0;
    double theirs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--side") == 0 && argc == 7) return runOurSide(argc, argv);

    test::initTestEnvironment();
    QCoreApplication application(argc, argv);
    const char* sizeText = std::getenv("VOREL_SFTP_BENCH_MIB");
    const std::size_t mib = sizeText ? std::stoul(sizeText) : 1024;
    const char* roundsText = std::getenv("VOREL_SFTP_BENCH_ROUNDS");
    const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 2;

    test::SshdOptions options;
    options.config = {std::string("Ciphers ") + cipher};
    test::SshdFixture sshd(options);
    const auto key = sshd.generateUserKey();
    const std::string folder = test::makeTempDir("bench");
    const std::string source = folder + "/source";
    writeRandomFile(source, mib << 20);
    flush(source);
    std::filesystem::create_directories(folder + "/up");

    // Both sides know the server already, as a user who has connected before.
    HostKeyStore::shared().remember(sshd.host(), sshd.port(), sshd.hostKeyLine());
    test::writeTextFile(folder + "/known", sshd.knownHostsLine() + "\n");
    const std::string batch = folder + "/commands";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string port = std::to_string(sshd.port());
    const std::string login = test::LoginUser::current().name + "@" + sshd.host();

    const auto sftp = [&](const std::string& command) {
        test::writeTextFile(batch, command + "\n");
        return timeProcess({"sftp", "-q", "-c", cipher, "-i", key.privatePath, "-P", port, "-o",
                            "UserKnownHostsFile=" + folder + "/known", "-o", "BatchMode=yes", "-b", batch, login});
    };
    const auto upload = [&](bool ours) {
        const std::string copy = folder + "/up/source";
        const double seconds = ours ? timeProcess({self, "--side", "upload", port, key.privatePath, source, folder + "/up"})
                                    : sftp("put " + source + " " + copy);
        checkAndRemove(copy, source);
        return seconds;
    };
    const auto download = [&](bool ours) {
        const std::string copy = folder + "/down";
        const double seconds = ours ? timeProcess({self, "--side", "download", port, key.privatePath, source, copy})
                                    : sftp("get " + source + " " + copy);
        checkAndRemove(copy, source);
        return seconds;
    };

    Pair up;
    Pair down;
    const auto rate = [&](double seconds) { return double(mib) / seconds; };
    std::printf("%zu MiB over loopback to sshd, cipher %s, each side timed from process start (connect and sign-in "
                "included) to its end; sftp with its defaults\n",
                mib, cipher);
    for (int round = 0; round < rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        Pair u;
        Pair d;
        for (const bool ours : {oursFirst, !oursFirst}) (ours ? u.ours : u.theirs) = upload(ours);
        for (const bool ours : {oursFirst, !oursFirst}) (ours ? d.ours : d.theirs) = download(ours);
        std::printf("round %d (%s first): upload ours %.2f s, sftp %.2f s, ratio %.2f; download ours %.2f s, sftp %.2f "
                    "s, ratio %.2f\n",
                    round + 1, oursFirst ? "ours" : "sftp", u.ours, u.theirs, u.theirs / u.ours, d.ours, d.theirs,
                    d.theirs / d.ours);
        up.ours += u.ours;
        up.theirs += u.theirs;
        down.ours += d.ours;
        down.theirs += d.theirs;
    }
    std::printf("upload:   ours %.1f MiB/s, sftp %.1f MiB/s, ratio %.2f (sftp's time / ours)\n",
                rate(up.ours / rounds), rate(up.theirs / rounds), up.theirs / up.ours);
    std::printf("download: ours %.1f MiB/s, sftp %.1f MiB/s, ratio %.2f (sftp's time / ours)\n",
                rate(down.ours / rounds), rate(down.theirs / rounds), down.theirs / down.ours);
    test::cleanupTestEnvironment();
    return 0;
}

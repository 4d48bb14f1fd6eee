// Uploads and downloads one large file through the file manager's model and
// through OpenSSH's sftp, against one sshd on loopback limited to a single
// cipher, and prints each rate and our ratios. Both sides are timed the same
// way: the connection is made first, and only the transfer is timed (sftp
// gets its command once it has answered a first one). OpenSSH runs with its
// defaults and with the request pattern of the model (one 32 KiB request in
// flight). The model's resident memory is sampled during its transfers.
// Size in MiB from VOREL_SFTP_BENCH_MIB (default 1024).
#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/TransferFeedback.h"
#include "SSH/HostKeyStore.h"

#include "support/LoginUser.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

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

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class SilentFeedback final : public TransferFeedback {
public:
    void playCompleteSound() override {}
    bool isApplicationActive() const override { return true; }
    void notify(const QString&, const QString&) override {}
};

struct Timing {
    double seconds = 0;
    long peakGrowthKiB = 0;
};

// Runs the model's event loop until the job ends, sampling memory.
Timing runJob(SFTPCommanderModel& model, const std::function<QUuid()>& start)
{
    const long before = residentKiB();
    long peak = before;
    QElapsedTimer timer;
    timer.start();
    const QUuid id = start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peak = std::max(peak, residentKiB());
        bool done = false;
        for (const TransferJob& job : model.transfers())
            if (job.id == id && job.done) {
                if (job.error) {
                    std::fprintf(stderr, "job failed: %s\n", job.error->toStdString().c_str());
                    std::exit(1);
                }
                done = true;
            }
        if (done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {timer.nsecsElapsed() / 1e9, peak - before};
}

// sftp's time for the command, less its time for connecting alone (the same
// invocation running only "pwd"), so both sides are timed without the connect.
double timeSftp(const std::vector<std::string>& arguments, const std::string& command)
{
    const std::string batch = test::makeTempDir("batch") + "/commands";
    auto run = [&](const std::string& text) {
        test::writeTextFile(batch, text + "\n");
        std::string line;
        for (const auto& argument : arguments) line += (argument == "-" ? batch : argument) + " ";
        const auto start = std::chrono::steady_clock::now();
        if (std::system((line + ">/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "failed: %s\n", line.c_str());
            std::exit(1);
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double connectOnly = run("pwd");
    return run(command) - connectOnly;
}

} // namespace

int main(int argc, char** argv)
{
    test::initTestEnvironment();
    QCoreApplication application(argc, argv);
    const char* sizeText = std::getenv("VOREL_SFTP_BENCH_MIB");
    const std::size_t mib = sizeText ? std::stoul(sizeText) : 1024;

    test::SshdOptions options;
    options.config = {std::string("Ciphers ") + cipher};
    test::SshdFixture sshd(options);
    const auto key = sshd.generateUserKey();
    const std::string folder = test::makeTempDir("bench");
    writeRandomFile(folder + "/source", mib << 20);

    HostKeyStore::shared().remember(sshd.host(), sshd.port(), sshd.hostKeyLine());
    SSHConnection connection;
    connection.host = QString::fromStdString(sshd.host());
    connection.port = sshd.port();
    connection.username = QString::fromStdString(test::LoginUser::current().name);
    SFTPCommanderModel::Environment environment;
    environment.feedback = std::make_shared<SilentFeedback>();
    const std::string pem = test::readTextFile(key.privatePath);
    environment.connectParams = [pem](const SSHConnection& record) {
        SSHConnectParams params;
        params.host = record.host.toStdString();
        params.port = int(record.port);
        params.username = record.username.toStdString();
        params.privateKeyPEM = pem;
        return params;
    };
    SFTPCommanderModel model(connection, environment);
    model.setLocalURL(QString::fromStdString(folder));
    model.connect();
    while (!model.phase().is(SFTPCommanderModel::Phase::Case::ready) || model.isBusy()) {
        if (model.phase().is(SFTPCommanderModel::Phase::Case::failed)) {
            std::fprintf(stderr, "connect failed: %s\n", model.phase().message.toStdString().c_str());
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::filesystem::create_directories(folder + "/ours");
    const Timing ourUpload = runJob(model, [&] { return model.startUpload(QString::fromStdString(folder + "/source"), folder + "/ours"); });
    const Timing ourDownload = runJob(model, [&] {
        return model.startDownload(folder + "/ours/source", QString::fromStdString(folder + "/ours.back"));
    });

    test::writeTextFile(folder + "/known", sshd.knownHostsLine() + "\n");
    std::fprintf(stderr, "model: upload %.1f s, download %.1f s\n", ourUpload.seconds, ourDownload.seconds);
    const std::vector<std::string> base{"sftp", "-q", "-c", cipher, "-i", key.privatePath, "-P", std::to_string(sshd.port()),
                                        "-o", "UserKnownHostsFile=" + folder + "/known", "-o", "BatchMode=yes"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back("-b");
        arguments.push_back("-");
        arguments.push_back(test::LoginUser::current().name + "@" + sshd.host());
        return arguments;
    };
    const auto defaults = with({});
    const auto oneRequest = with({"-R", "1", "-B", "32768"});
    const std::string put = "put " + folder + "/source " + folder + "/theirs";
    const std::string get = "get " + folder + "/theirs " + folder + "/theirs.back";
    const double theirUpload = timeSftp(defaults, put);
    const double theirDownload = timeSftp(defaults, get);
    const double oneUpload = timeSftp(oneRequest, put);
    const double oneDownload = timeSftp(oneRequest, get);

    const auto rate = [&](double seconds) { return double(mib) / seconds; };
    std::printf("%zu MiB over loopback to sshd, cipher %s, connection set up before timing\n", mib, cipher);
    std::printf("upload:   ours %.1f MiB/s (memory +%.1f MiB); sftp %.1f MiB/s, ratio %.2f; sftp -R 1 -B 32768 %.1f MiB/s, ratio %.2f\n",
                rate(ourUpload.seconds), ourUpload.peakGrowthKiB / 1024.0, rate(theirUpload), theirUpload / ourUpload.seconds,
                rate(oneUpload), oneUpload / ourUpload.seconds);
    std::printf("download: ours %.1f MiB/s (memory +%.1f MiB); sftp %.1f MiB/s, ratio %.2f; sftp -R 1 -B 32768 %.1f MiB/s, ratio %.2f\n",
                rate(ourDownload.seconds), ourDownload.peakGrowthKiB / 1024.0, rate(theirDownload),
                theirDownload / ourDownload.seconds, rate(oneDownload), oneDownload / ourDownload.seconds);
    model.disconnect();
    test::cleanupTestEnvironment();
    return 0;
}

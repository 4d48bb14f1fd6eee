// Downloads and uploads one large file through SFTPClient and through
// OpenSSH's sftp client against the same sshd on loopback, and prints the
// throughput of each and our ratio. Size in MiB from VOREL_SFTP_BENCH_MIB
// (default 1024).
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPFileOperations.h"
#include "SSH/HostKeyStore.h"

#include "support/LoginUser.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

double secondsFor(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

void runOrDie(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

} // namespace

int main()
{
    using namespace vorel;
    test::initTestEnvironment();
    const char* sizeText = std::getenv("VOREL_SFTP_BENCH_MIB");
    const std::size_t mib = sizeText ? std::stoul(sizeText) : 1024;
    const std::size_t size = mib << 20;

    test::SshdFixture sshd;
    const auto key = sshd.generateUserKey();
    const std::string local = test::makeTempDir("bench");
    writeRandomFile(local + "/source", size);

    HostKeyStore store(local + "/known_hosts");
    store.remember(sshd.host(), sshd.port(), sshd.hostKeyLine());
    SSHConnectParams params;
    params.host = sshd.host();
    params.port = sshd.port();
    params.username = test::LoginUser::current().name;
    params.privateKeyPEM = test::readTextFile(key.privatePath);
    SFTPClient client(store);
    client.connect(params);
    SFTPFileOperations files(client);

    const double ourUpload = secondsFor([&] { files.upload(local + "/source", "ours"); });
    const double ourDownload = secondsFor([&] { files.download("ours", local + "/ours.back"); });

    test::writeTextFile(local + "/known", sshd.knownHostsLine() + "\n");
    const std::string sftp = "sftp -q -i " + key.privatePath + " -P " + std::to_string(sshd.port()) +
                             " -o UserKnownHostsFile=" + local + "/known -o BatchMode=yes -b " + local + "/batch " +
                             params.username + "@" + sshd.host() + " >/dev/null";
    test::writeTextFile(local + "/batch", "put " + local + "/source theirs\n");
    const double theirUpload = secondsFor([&] { runOrDie(sftp); });
    test::writeTextFile(local + "/batch", "get theirs " + local + "/theirs.back\n");
    const double theirDownload = secondsFor([&] { runOrDie(sftp); });

    const auto rate = [&](double seconds) { return static_cast<double>(mib) / seconds; };
    std::printf("%zu MiB over loopback to sshd\n", mib);
    std::printf("upload:   ours %.1f MiB/s, OpenSSH sftp %.1f MiB/s, ratio %.2f\n", rate(ourUpload),
                rate(theirUpload), theirUpload / ourUpload);
    std::printf("download: ours %.1f MiB/s, OpenSSH sftp %.1f MiB/s, ratio %.2f\n", rate(ourDownload),
                rate(theirDownload), theirDownload / ourDownload);
    client.close();
    test::cleanupTestEnvironment();
    return 0;
}

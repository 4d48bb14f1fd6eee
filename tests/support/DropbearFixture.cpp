/*
 * Runs a dropbear server whose home folder and, on request, shadow file are replaced through
 * private mounts. The constructor builds the folders, host keys and mount sources first, since the
 * server needs them all when it starts, and only then launches it on a port. authorize() appends
 * to the key file in the mounted home, so keys can be added while the server runs. The destructor
 * stops the server before the log is printed.
 */
#include "support/DropbearFixture.h"

#include "support/HarnessError.h"
#include "support/ListeningPeer.h"
#include "support/LoginUser.h"
#include "support/RunCommand.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <filesystem>

namespace vorel::test {

DropbearFixture::DropbearFixture(DropbearOptions options)
    : directory_(makeTempDir("dropbear"))
    , home_(directory_ + "/home")
    , log_("dropbear", directory_ + "/dropbear.log")
{
    namespace fs = std::filesystem;
    const LoginUser user = LoginUser::current();
    if (!user.isRoot)
        throw HarnessError("DropbearFixture needs root: dropbear would read the real ~/.ssh of " + user.name);
    userName_ = user.name;
    // dropbear refuses authorized_keys in folders others can write to.
    fs::create_directories(home_ + "/.ssh");
    fs::permissions(home_, fs::perms::owner_all);
    fs::permissions(home_ + "/.ssh", fs::perms::owner_all);
    // The file starts out empty, so no key is accepted until authorize() adds one.
    writeTextFile(home_ + "/.ssh/authorized_keys", "");

    std::vector<std::string> hostKeyArguments;
    for (const auto& type : options.hostKeyTypes) {
        const std::string path = directory_ + "/host_" + type;
        runChecked({"dropbearkey", "-t", type, "-f", path});
        // The -y run prints the public half of the key just made, which hostKeyLine() later hands
        // out.
        hostKeyLines_[type] = publicKeyLine(runChecked({"dropbearkey", "-y", "-f", path}));
        // Each key adds two arguments, so three key types give six.
        hostKeyArguments.insert(hostKeyArguments.end(), {"-r", path});
    }

    std::vector<PrivateMount> mounts{{home_, user.home}};
    if (options.password) {
        writeShadowWithPassword(directory_ + "/shadow", userName_, *options.password);
        mounts.push_back({directory_ + "/shadow", "/etc/shadow"});
    }

    ListeningPeer peer = startListeningPeer(log_, [&](int port) {
        // -F keeps dropbear in the foreground as the process that is tracked, and -E logs to
        // stderr, which shares the stdout file because stderrPath stays empty.
        std::vector<std::string> argv{"dropbear", "-F", "-E", "-p", "127.0.0.1:" + std::to_string(port), "-P",
            directory_ + "/dropbear.pid"};
        argv.insert(argv.end(), hostKeyArguments.begin(), hostKeyArguments.end());
        argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
        ProcessLaunch launch;
        launch.argv = withPrivateMounts(mounts, argv);
        launch.stdoutPath = log_.path();
        return launch;
    });
    process_ = std::move(peer.process);
    port_ = peer.port;
}

DropbearFixture::~DropbearFixture()
{
    stop();
    log_.printIfFailing();
}

void DropbearFixture::stop()
{
    // Repeated calls are harmless, since ChildProcess::stop() acts only once.
    if (process_) process_->stop();
}

SshKeyPair DropbearFixture::generateUserKey(const std::string& type, const std::string& passphrase)
{
    SshKeyPair key = SshKeyPair::generateClientKey(directory_ + "/client", type, passphrase);
    authorize(key.publicLine);
    return key;
}

void DropbearFixture::authorize(const std::string& authorizedKeysLine)
{
    appendTextFile(home_ + "/.ssh/authorized_keys", authorizedKeysLine + "\n");
}

std::string DropbearFixture::hostKeyLine(const std::string& type) const
{
    const auto found = hostKeyLines_.find(type);
    if (found == hostKeyLines_.end()) throw HarnessError("dropbear has no " + type + " host key");
    return found->second;
}

std::string DropbearFixture::knownHostsLine(const std::string& type) const
{
    return "[127.0.0.1]:" + std::to_string(port_) + " " + hostKeyLine(type);
}

} // namespace vorel::test

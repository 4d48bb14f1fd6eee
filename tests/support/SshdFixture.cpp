/*
 * Runs sshd on a generated configuration, with private files mounted over the account's home and,
 * when asked for, over the shadow and passwd files. The constructor collects config lines and
 * mounts together, because each option may add to both, then merges the caller's lines and starts
 * sshd on a port handed to it. Later calls work on the files: authorize() appends to the key file
 * that the config names, and the host key methods read what the constructor generated.
 */
#include "support/SshdFixture.h"

#include "support/HarnessError.h"
#include "support/ListeningPeer.h"
#include "support/LoginUser.h"
#include "support/RunCommand.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace vorel::test {

namespace {

// Lower case, since sshd matches keywords without regard to case: `UsePAM yes` and `usepam no`
// both give `usepam`.
std::string lowerKeyword(const std::string& line)
{
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return keyword;
}

// sshd keeps the first value it reads for most keywords, so a default standing ahead of the
// caller's line would win. An extra `UsePAM yes` therefore removes `UsePAM no`.
std::string configText(const std::vector<std::string>& defaults, const std::vector<std::string>& extra)
{
    std::vector<std::string> overridden;
    for (const auto& line : extra) overridden.push_back(lowerKeyword(line));
    std::string text;
    for (const auto& line : defaults) {
        const std::string keyword = lowerKeyword(line);
        // HostKey may be repeated, so a caller's own host key joins the generated ones instead of
        // replacing them.
        if (keyword == "hostkey" || std::find(overridden.begin(), overridden.end(), keyword) == overridden.end())
            text += line + "\n";
    }
    for (const auto& line : extra) text += line + "\n";
    return text;
}

} // namespace

SshdFixture::SshdFixture(SshdOptions options)
    : directory_(makeTempDir("sshd"))
    , home_(directory_ + "/home")
    , configPath_(directory_ + "/sshd_config")
    , authorizedKeysPath_(directory_ + "/authorized_keys")
    , userName_(LoginUser::current().name)
    , log_("sshd", directory_ + "/sshd.log")
{
    namespace fs = std::filesystem;
    fs::create_directory(home_);
    fs::permissions(home_, fs::perms::owner_all);
    // sshd's privilege separation folder.
    std::error_code ignored;
    // An error is not fatal here; if sshd then cannot start, that shows when the peer is launched.
    fs::create_directories("/run/sshd", ignored);
    writeTextFile(authorizedKeysPath_, "");

    // StrictModes is off because sshd can otherwise refuse a key file below a folder that others
    // may write to, such as /tmp.
    std::vector<std::string> defaults{
        "ListenAddress 127.0.0.1",
        "PidFile none",
        "AuthorizedKeysFile " + authorizedKeysPath_,
        "StrictModes no",
        "UsePAM no",
        "PermitRootLogin prohibit-password",
        "KbdInteractiveAuthentication no",
        "PrintMotd no",
        "PrintLastLog no",
        "UseDNS no",
        "LogLevel VERBOSE",
        "MaxStartups 64",
        "MaxSessions 64",
        "Subsystem sftp internal-sftp",
    };
    for (const auto& type : options.hostKeyTypes) {
        const SshKeyPair key = SshKeyPair::generate(directory_, type, "host_" + type);
        hostKeys_[type] = key.privatePath;
        defaults.push_back("HostKey " + key.privatePath);
    }
    std::vector<PrivateMount> mounts{{home_, LoginUser::current().home}};
    if (options.password) {
        writeShadowWithPassword(directory_ + "/shadow", userName_, *options.password);
        mounts.push_back({directory_ + "/shadow", "/etc/shadow"});
        defaults.push_back("PasswordAuthentication yes");
        // std::replace compares whole strings, so the text here must stay identical to the entry
        // in `defaults`, or the root login setting stays as it was.
        std::replace(defaults.begin(), defaults.end(), std::string("PermitRootLogin prohibit-password"),
            std::string("PermitRootLogin yes"));
    }
    if (options.loginShell) {
        writePasswdWithShell(directory_ + "/passwd", userName_, *options.loginShell);
        mounts.push_back({directory_ + "/passwd", "/etc/passwd"});
    }
    // Merged last, when the host keys and the password settings have joined the defaults.
    const std::string body = configText(defaults, options.config);

    ListeningPeer peer = startListeningPeer(log_, [&](int port) {
        // Port comes first because the body may end in a Match block, which would take in any line
        // after it. The file is written in the callback since the port is known only there.
        writeTextFile(configPath_, "Port " + std::to_string(port) + "\n" + body);
        ProcessLaunch launch;
        launch.argv = withPrivateMounts(mounts, {"/usr/sbin/sshd", "-D", "-e", "-f", configPath_});
        launch.stdoutPath = log_.path();
        return launch;
    });
    process_ = std::move(peer.process);
    port_ = peer.port;
}

SshdFixture::~SshdFixture()
{
    // Stopped before the log is printed, so that sshd's closing lines are included.
    stop();
    log_.printIfFailing();
}

void SshdFixture::stop()
{
    if (process_) process_->stop();
}

SshKeyPair SshdFixture::generateUserKey(const std::string& type, const std::string& passphrase)
{
    SshKeyPair key = SshKeyPair::generateClientKey(directory_ + "/client", type, passphrase);
    authorize(key.publicLine);
    return key;
}

// sshd reads this file at each login attempt, so a new key works without a restart.
void SshdFixture::authorize(const std::string& authorizedKeysLine)
{
    appendTextFile(authorizedKeysPath_, authorizedKeysLine + "\n");
}

const std::string& SshdFixture::hostKeyPath(const std::string& type) const
{
    const auto found = hostKeys_.find(type);
    if (found == hostKeys_.end()) throw HarnessError("sshd has no " + type + " host key");
    return found->second;
}

std::string SshdFixture::hostKeyLine(const std::string& type) const
{
    return publicKeyLine(readTextFile(hostKeyPath(type) + ".pub"));
}

std::string SshdFixture::knownHostsLine(const std::string& type) const
{
    return "[127.0.0.1]:" + std::to_string(port_) + " " + hostKeyLine(type);
}

} // namespace vorel::test

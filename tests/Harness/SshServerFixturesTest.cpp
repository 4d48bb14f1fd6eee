#include "support/HarnessError.h"
#include "support/LoginUser.h"
#include "support/Loopback.h"
#include "support/RunCommand.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// OpenSSH's client, with no config, agent or known hosts but the file given.
CommandResult sshClient(int port, const std::string& user, const SshKeyPair& key, const std::string& knownHosts,
    const std::vector<std::string>& extra, const std::string& command)
{
    std::vector<std::string> argv{"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes",
        "-o", "IdentityAgent=none", "-o", "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + knownHosts,
        "-o", "GlobalKnownHostsFile=/dev/null", "-o", "ConnectTimeout=10", "-i", key.privatePath, "-p",
        std::to_string(port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(user + "@127.0.0.1");
    argv.push_back(command);
    return runCommand(argv);
}

TEST(SshdFixture, IdentifiesItselfAndStopsWithNothingLeft)
{
    pid_t pid = -1;
    {
        SshdFixture sshd;
        pid = sshd.pid();
        EXPECT_EQ(readIdentificationLine(sshd.port()).rfind("SSH-2.0-OpenSSH", 0), 0u);
        EXPECT_EQ(sshd.userName(), LoginUser::current().name);
    }
    EXPECT_FALSE(processAlive(pid));
    EXPECT_FALSE(processGroupAlive(pid));
}

TEST(SshdFixture, AcceptsGeneratedKeysForEveryHostKeyAndKeepsTheSessionInItsHome)
{
    SshdFixture sshd;
    const SshKeyPair key = sshd.generateUserKey();
    for (const std::string type : {"ed25519", "ecdsa", "rsa"}) {
        SCOPED_TRACE(type);
        const std::string knownHosts = sshd.directory() + "/known_hosts_" + type;
        writeTextFile(knownHosts, sshd.knownHostsLine(type) + "\n");
        const std::string algorithm = sshd.hostKeyLine(type).substr(0, sshd.hostKeyLine(type).find(' '));
        const CommandResult result = sshClient(sshd.port(), sshd.userName(), key, knownHosts,
            {"-o", "HostKeyAlgorithms=" + (type == "rsa" ? std::string("rsa-sha2-256") : algorithm)},
            "echo ok && touch marker");
        EXPECT_EQ(result.output, "ok\n");
    }
    EXPECT_TRUE(std::filesystem::exists(sshd.home() + "/marker"));
}

TEST(SshdFixture, AppliesExtraConfigLines)
{
    SshdFixture sshd({.config = {"Ciphers aes128-ctr"}, .hostKeyTypes = {"ed25519"}});
    const SshKeyPair key = sshd.generateUserKey("ecdsa");
    const std::string knownHosts = sshd.directory() + "/known_hosts";
    writeTextFile(knownHosts, sshd.knownHostsLine() + "\n");
    EXPECT_EQ(sshClient(sshd.port(), sshd.userName(), key, knownHosts, {"-c", "aes128-ctr"}, "echo ok").output, "ok\n");
    EXPECT_FALSE(sshClient(sshd.port(), sshd.userName(), key, knownHosts, {"-c", "aes256-ctr"}, "echo ok").succeeded());
    EXPECT_THROW(sshd.hostKeyLine("rsa"), HarnessError);
}

TEST(SshdFixture, RefusesKeysItWasNotGiven)
{
    SshdFixture sshd;
    const SshKeyPair stranger = SshKeyPair::generate(sshd.directory(), "ed25519", "stranger");
    const std::string knownHosts = sshd.directory() + "/known_hosts";
    writeTextFile(knownHosts, sshd.knownHostsLine() + "\n");
    const CommandResult result = sshClient(sshd.port(), sshd.userName(), stranger, knownHosts, {}, "echo ok");
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(result.output.find("Permission denied"), std::string::npos) << result.output;
}

} // namespace
} // namespace vorel::test

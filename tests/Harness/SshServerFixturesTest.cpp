#include "support/ChildProcess.h"
#include "support/DropbearFixture.h"
#include "support/HarnessError.h"
#include "support/LoginUser.h"
#include "support/Loopback.h"
#include "support/RunCommand.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// What the client side needs of either server fixture.
struct Server {
    int port;
    std::string user;
    std::string directory;
    std::string home;
    std::string knownHosts;
};

template <typename Fixture>
Server describe(const Fixture& fixture, const std::string& hostKeyType = "ed25519")
{
    const std::string knownHosts = fixture.directory() + "/known_hosts_" + hostKeyType;
    writeTextFile(knownHosts, fixture.knownHostsLine(hostKeyType) + "\n");
    return {fixture.port(), fixture.userName(), fixture.directory(), fixture.home(), knownHosts};
}

// OpenSSH's ssh or sftp with no config, no agent, and only the given known hosts.
std::vector<std::string> clientArguments(const std::string& program, const Server& server, const SshKeyPair& key,
    const std::vector<std::string>& extra)
{
    std::vector<std::string> argv{program, "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes",
        "-o", "IdentityAgent=none", "-o", "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + server.knownHosts,
        "-o", "GlobalKnownHostsFile=/dev/null", "-o", "ConnectTimeout=10", "-i", key.privatePath,
        program == "sftp" ? "-P" : "-p", std::to_string(server.port)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(server.user + "@127.0.0.1");
    return argv;
}

CommandResult ssh(const Server& server, const SshKeyPair& key, const std::string& command,
    const std::vector<std::string>& extra = {})
{
    std::vector<std::string> argv = clientArguments("ssh", server, key, extra);
    argv.push_back(command);
    return runCommand(argv);
}

// Uploads a file over SFTP to a path relative to the login home, downloads it back.
void expectSftpRoundTrip(const Server& server, const SshKeyPair& key)
{
    writeTextFile(server.directory + "/upload.txt", "through sftp\n");
    const std::string batch = server.directory + "/batch";
    writeTextFile(batch, "put " + server.directory + "/upload.txt uploaded.txt\nget uploaded.txt " + server.directory
            + "/downloaded.txt\n");
    const CommandResult result = runCommand(clientArguments("sftp", server, key, {"-b", batch}));
    ASSERT_TRUE(result.succeeded()) << result.output;
    EXPECT_EQ(readTextFile(server.home + "/uploaded.txt"), "through sftp\n");
    EXPECT_EQ(readTextFile(server.directory + "/downloaded.txt"), "through sftp\n");
}

bool runsCommand(pid_t pid, const std::string& name)
{
    return readTextFile("/proc/" + std::to_string(pid) + "/comm") == name + "\n";
}

TEST(SshServerFixtures, IdentifyThemselvesAndStopWithNothingLeft)
{
    pid_t sshdPid = -1;
    pid_t dropbearPid = -1;
    std::vector<pid_t> sessionPids;
    std::unique_ptr<ChildProcess> client;
    {
        SshdFixture sshd;
        DropbearFixture dropbear;
        sshdPid = sshd.pid();
        dropbearPid = dropbear.pid();
        EXPECT_EQ(readIdentificationLine(sshd.port()).rfind("SSH-2.0-OpenSSH", 0), 0u);
        EXPECT_EQ(readIdentificationLine(dropbear.port()).rfind("SSH-2.0-dropbear", 0), 0u);
        EXPECT_EQ(sshd.userName(), LoginUser::current().name);
        EXPECT_EQ(dropbear.userName(), LoginUser::current().name);

        // A session still open when the fixture goes away must not outlive it.
        const SshKeyPair key = sshd.generateUserKey();
        ProcessSpec spec;
        spec.argv = clientArguments("ssh", describe(sshd), key, {});
        spec.argv.push_back("sleep 600");
        spec.stdoutPath = sshd.directory() + "/client.log";
        client = std::make_unique<ChildProcess>(spec);
        ASSERT_TRUE(waitUntil([&] {
            sessionPids = descendantsOf(sshdPid);
            return std::any_of(sessionPids.begin(), sessionPids.end(), [](pid_t pid) { return runsCommand(pid, "sleep"); });
        })) << readTextFile(sshd.directory() + "/client.log");
    }
    for (const pid_t pid : {sshdPid, dropbearPid}) {
        EXPECT_FALSE(processAlive(pid));
        EXPECT_FALSE(processGroupAlive(pid));
    }
    for (const pid_t pid : sessionPids) EXPECT_FALSE(processAlive(pid));
    EXPECT_TRUE(client->waitForExit(std::chrono::seconds(10)));
}

TEST(SshServerFixtures, SshdAcceptsGeneratedKeysUnderEveryHostKeyAndServesSftpInItsHome)
{
    SshdFixture sshd;
    const SshKeyPair key = sshd.generateUserKey();
    for (const auto& [type, algorithm] : std::vector<std::pair<std::string, std::string>>{
             {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "rsa-sha2-256"}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ssh(describe(sshd, type), key, "echo ok && touch marker", {"-o", "HostKeyAlgorithms=" + algorithm})
                      .output,
            "ok\n");
    }
    EXPECT_TRUE(std::filesystem::exists(sshd.home() + "/marker"));
    expectSftpRoundTrip(describe(sshd), sshd.generateUserKey("rsa"));
}

TEST(SshServerFixtures, DropbearAcceptsGeneratedKeysUnderEveryHostKeyAndServesSftpInItsHome)
{
    DropbearFixture dropbear;
    const SshKeyPair key = dropbear.generateUserKey("ecdsa");
    for (const auto& [type, algorithm] : std::vector<std::pair<std::string, std::string>>{
             {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "rsa-sha2-256"}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ssh(describe(dropbear, type), key, "echo ok && touch marker",
                      {"-o", "HostKeyAlgorithms=" + algorithm})
                      .output,
            "ok\n");
    }
    EXPECT_TRUE(std::filesystem::exists(dropbear.home() + "/marker"));
    expectSftpRoundTrip(describe(dropbear), dropbear.generateUserKey());
}

TEST(SshServerFixtures, SshdAppliesExtraConfigLinesAndRefusesKeysItWasNotGiven)
{
    SshdFixture sshd({.config = {"Ciphers aes128-ctr"}, .hostKeyTypes = {"ed25519"}});
    const Server server = describe(sshd);
    const SshKeyPair key = sshd.generateUserKey();
    EXPECT_EQ(ssh(server, key, "echo ok", {"-c", "aes128-ctr"}).output, "ok\n");
    EXPECT_FALSE(ssh(server, key, "echo ok", {"-c", "aes256-ctr"}).succeeded());
    EXPECT_THROW(sshd.hostKeyLine("rsa"), HarnessError);

    const CommandResult stranger
        = ssh(server, SshKeyPair::generate(sshd.directory(), "ed25519", "stranger"), "echo ok");
    EXPECT_FALSE(stranger.succeeded());
    EXPECT_NE(stranger.output.find("Permission denied"), std::string::npos) << stranger.output;
}

TEST(SshServerFixtures, DropbearTakesExtraArguments)
{
    DropbearFixture dropbear({.arguments = {"-c", "echo forced"}, .hostKeyTypes = {"ed25519"}});
    EXPECT_EQ(ssh(describe(dropbear), dropbear.generateUserKey(), "echo ok").output, "forced\n");
}

} // namespace
} // namespace vorel::test

/*
 * Proves the sshd and Dropbear fixtures by logging in to them with the real OpenSSH client.
 * clientFor() turns a running fixture into a client with a key, and passwordClientFor() changes
 * that into one that only answers prompts. The tests cover host keys, SFTP, extra server settings,
 * refused logins and what remains after a fixture is destroyed. Clients keep their files in the
 * fixture's directory, so they are used while the fixture lives.
 */
#include "OpenSshClient.h"

#include "support/ChildProcess.h"
#include "support/DropbearFixture.h"
#include "support/HarnessError.h"
#include "support/LoginUser.h"
#include "support/Loopback.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// An OpenSSH client that trusts the fixture's host key of `hostKeyType` and logs in with `key`.
template <typename Fixture>
OpenSshClient clientFor(const Fixture& fixture, const SshKeyPair& key, const std::string& hostKeyType = "ed25519")
{
    OpenSshClient client;
    client.port = fixture.port();
    client.user = fixture.userName();
    client.workDirectory = fixture.directory();
    // One file for each host key type, holding that key alone: as the client checks host keys
    // strictly, a login succeeds only if the server proves itself with this very key.
    client.knownHostsPath = fixture.directory() + "/known_hosts_" + hostKeyType;
    client.key = key;
    writeTextFile(client.knownHostsPath, fixture.knownHostsLine(hostKeyType) + "\n");
    return client;
}

// Each host key type, with the signature algorithm that selects it.
const std::vector<std::pair<std::string, std::string>> hostKeyAlgorithms{
    {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "rsa-sha2-256"}};

// Logs in under every host key, then uploads a file over SFTP to a path
// relative to the login home and downloads it back.
template <typename Fixture>
void expectLoginsAndSftpInPrivateHome(Fixture& fixture, const std::string& userKeyType)
{
    const SshKeyPair key = fixture.generateUserKey(userKeyType);
    for (const auto& [type, algorithm] : hostKeyAlgorithms) {
        SCOPED_TRACE(type);
        OpenSshClient client = clientFor(fixture, key, type);
        // Allows a single signature algorithm, so the server cannot fall back on another of its
        // host keys.
        client.extra = {"-o", "HostKeyAlgorithms=" + algorithm};
        EXPECT_EQ(client.ssh("echo ok && touch marker").output, "ok\n");
    }
    // The command named a relative path, so finding the file here shows that the session started
    // in the fixture's home.
    EXPECT_TRUE(std::filesystem::exists(fixture.home() + "/marker"));

    const std::string local = fixture.directory();
    writeTextFile(local + "/upload.txt", "through sftp\n");
    // The remote name is relative and the local ones absolute, so only the server's idea of the
    // login home decides where the upload lands.
    writeTextFile(local + "/batch", "put " + local + "/upload.txt uploaded.txt\nget uploaded.txt " + local
            + "/downloaded.txt\n");
    const CommandResult result = clientFor(fixture, key).sftp(local + "/batch");
    ASSERT_TRUE(result.succeeded()) << result.output << result.errors;
    EXPECT_EQ(readTextFile(fixture.home() + "/uploaded.txt"), "through sftp\n");
    EXPECT_EQ(readTextFile(local + "/downloaded.txt"), "through sftp\n");
}

// The kernel ends comm with a line break and cuts the name to 15 characters, so a longer name
// would never match.
bool runsProgram(pid_t pid, const std::string& name)
{
    return readTextFile("/proc/" + std::to_string(pid) + "/comm") == name + "\n";
}

TEST(SshServerFixtures, IdentifyThemselvesAndStopWithNothingLeft)
{
    // These outlive the inner scope, since the checks on them come after both fixtures are
    // destroyed. The client process must outlive them as well: if it were stopped first, the
    // session would end by itself and prove nothing about the fixture.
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
        ProcessLaunch launch;
        // Started directly and not through ssh(), which would return only once the command had
        // ended. With a key and no answers the client is in batch mode and needs no askpass
        // environment.
        launch.argv = clientFor(sshd, sshd.generateUserKey()).arguments("ssh");
        launch.argv.push_back("sleep 600");
        launch.stdoutPath = sshd.directory() + "/client.log";
        client = std::make_unique<ChildProcess>(launch);
        // Waits for the sleep itself to run below sshd, which shows that login is complete. The
        // last list taken stays in sessionPids, so it holds at least that process when the loop
        // after the scope goes through it.
        ASSERT_TRUE(waitUntil([&] {
            sessionPids = descendantsOf(sshdPid);
            return std::any_of(sessionPids.begin(), sessionPids.end(),
                [](pid_t pid) { return runsProgram(pid, "sleep"); });
        })) << readTextFile(sshd.directory() + "/client.log");
    }
    // The process id is also used as a group id, to catch children that stayed in the server's
    // group after it ended.
    for (const pid_t pid : {sshdPid, dropbearPid}) {
        EXPECT_FALSE(processAlive(pid));
        EXPECT_FALSE(processGroupAlive(pid));
    }
    for (const pid_t pid : sessionPids) EXPECT_FALSE(processAlive(pid));
    // The client was asked for 600 seconds of sleep, so an exit within 10 means that it lost its
    // server.
    EXPECT_TRUE(client->waitForExit(std::chrono::seconds(10)));
}

TEST(SshServerFixtures, SshdAcceptsGeneratedKeysUnderEveryHostKeyAndServesSftpInItsHome)
{
    SshdFixture sshd;
    expectLoginsAndSftpInPrivateHome(sshd, "rsa");
}

TEST(SshServerFixtures, DropbearAcceptsGeneratedKeysUnderEveryHostKeyAndServesSftpInItsHome)
{
    DropbearFixture dropbear;
    expectLoginsAndSftpInPrivateHome(dropbear, "ecdsa");
}

TEST(SshServerFixtures, SshdAppliesExtraConfigLinesAndRefusesKeysItWasNotGiven)
{
    SshdOptions options;
    // The server is held to one cipher, so the two logins below, which differ only in the cipher
    // offered, show whether the line took effect.
    options.config = {"Ciphers aes128-ctr"};
    options.hostKeyTypes = {"ed25519"};
    SshdFixture sshd(options);
    OpenSshClient client = clientFor(sshd, sshd.generateUserKey());
    client.extra = {"-c", "aes128-ctr"};
    EXPECT_EQ(client.ssh("echo ok").output, "ok\n");
    client.extra = {"-c", "aes256-ctr"};
    EXPECT_FALSE(client.ssh("echo ok").succeeded());
    // Only an ed25519 host key was requested, so there is no rsa line to give.
    EXPECT_THROW(sshd.hostKeyLine("rsa"), HarnessError);

    // Generated apart from the fixture, unlike generateUserKey(), so the server has not been told
    // to accept it.
    const CommandResult stranger
        = clientFor(sshd, SshKeyPair::generate(sshd.directory(), "ed25519", "stranger")).ssh("echo ok");
    EXPECT_FALSE(stranger.succeeded());
    // Tells a refused login from other failures, such as a connection that never came about.
    EXPECT_NE(stranger.errors.find("Permission denied"), std::string::npos) << stranger.errors;
}

// A client that only answers prompts with `answer`, and offers no key.
template <typename Fixture>
OpenSshClient passwordClientFor(const Fixture& fixture, const std::string& method, const std::string& answer)
{
    // The empty pair only fills the parameter. With key reset, arguments() turns public key login
    // off, and with answers set it leaves out batch mode, which would suppress the prompts.
    OpenSshClient client = clientFor(fixture, SshKeyPair{});
    client.key.reset();
    // Without its first letter the text matches both "Password:" and "password:".
    client.answers = {{"assword", answer}};
    client.extra = {"-o", "PreferredAuthentications=" + method};
    return client;
}

TEST(SshServerFixtures, LogInWithTheGivenPasswordWithoutTouchingTheSystem)
{
    const std::string shadowBefore = readTextFile("/etc/shadow");
    {
        SshdOptions passwordOnly;
        passwordOnly.password = "pw-1";
        SshdOptions throughPam;
        throughPam.password = "pw-2";
        // This server takes the password through keyboard-interactive only, so the same correct
        // "pw-2" is refused below when sent by the password method.
        throughPam.config = {"UsePAM yes", "KbdInteractiveAuthentication yes", "PasswordAuthentication no"};
        DropbearOptions dropbearOptions;
        dropbearOptions.password = "pw-3";
        SshdFixture sshd(passwordOnly);
        SshdFixture pamSshd(throughPam);
        DropbearFixture dropbear(dropbearOptions);

        EXPECT_EQ(passwordClientFor(sshd, "password", "pw-1").ssh("echo ok").output, "ok\n");
        // The client allows a single password prompt, so a wrong answer fails at once instead of
        // being repeated.
        EXPECT_FALSE(passwordClientFor(sshd, "password", "wrong").ssh("echo ok").succeeded());
        EXPECT_EQ(passwordClientFor(pamSshd, "keyboard-interactive", "pw-2").ssh("echo ok").output, "ok\n");
        EXPECT_FALSE(passwordClientFor(pamSshd, "password", "pw-2").ssh("echo ok").succeeded());
        EXPECT_EQ(passwordClientFor(dropbear, "password", "pw-3").ssh("echo ok").output, "ok\n");
        // "pw-1" is right for the first sshd, so its refusal here shows that each fixture has a
        // password of its own.
        EXPECT_FALSE(passwordClientFor(dropbear, "password", "pw-1").ssh("echo ok").succeeded());
    }
    // Compared after the scope has closed, so that changes made while the fixtures stop would show
    // as well.
    EXPECT_EQ(readTextFile("/etc/shadow"), shadowBefore);
}

TEST(SshServerFixtures, DropbearTakesExtraArguments)
{
    DropbearOptions options;
    // Dropbear's -c runs this command in place of the one the client asks for, so "echo ok" prints
    // "forced" only if the arguments reached the server.
    options.arguments = {"-c", "echo forced"};
    options.hostKeyTypes = {"ed25519"};
    DropbearFixture dropbear(options);
    EXPECT_EQ(clientFor(dropbear, dropbear.generateUserKey()).ssh("echo ok").output, "forced\n");
}

} // namespace
} // namespace vorel::test

#include "SSH/PasswordCache.h"
#include "SSH/SSHCredentialSources.h"
#include "SSH/SSHKeyError.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vorel;
using vorel::test::readTextFile;
using vorel::test::runCommand;
using vorel::test::writeTextFile;

namespace {

// A key made by ssh-keygen at `path`; returns its public line without the comment.
std::string makeKey(const std::string& path, const std::string& type)
{
    if (runCommand({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", path}).exitCode != 0)
        throw std::runtime_error("ssh-keygen failed");
    std::string line = readTextFile(path + ".pub");
    return line.substr(0, line.find_first_of(" \n", line.find(' ') + 1));
}

// Points HOME at a fresh folder with an empty .ssh folder in it.
std::string freshHome()
{
    const std::string home = test::makeTempDir("home");
    std::filesystem::create_directory(home + "/.ssh");
    setenv("HOME", home.c_str(), 1);
    return home;
}

std::vector<std::string> publicLines(const std::vector<wiressh::WireSSHPrivateKey>& keys)
{
    std::vector<std::string> lines;
    for (const auto& key : keys) lines.push_back(key.publicKey().openSSHPublicKeyText());
    return lines;
}

} // namespace

TEST(SSHCredentialSources, defaultKeyFilesAreTheUsableOnesInOrder)
{
    const std::string home = freshHome();
    EXPECT_TRUE(defaultKeyFiles().empty());

    const std::string ecdsa = makeKey(home + "/.ssh/id_ecdsa", "ecdsa");
    const std::string ed25519 = makeKey(home + "/.ssh/id_ed25519", "ed25519");
    EXPECT_EQ(defaultKeyFiles(), (std::vector<std::string> {readTextFile(home + "/.ssh/id_ed25519"),
                                                            readTextFile(home + "/.ssh/id_ecdsa")}));
    EXPECT_EQ(publicLines(loadPrivateKeys(std::nullopt, true)), (std::vector<std::string> {ed25519, ecdsa}));
    EXPECT_TRUE(loadPrivateKeys(std::nullopt, false).empty());
    EXPECT_TRUE(loadPrivateKeys(std::string(), false).empty()) << "an empty key text counts as none";

    // Unusable default files are skipped silently: empty, not UTF-8, or not a usable key.
    writeTextFile(home + "/.ssh/id_ed25519", "");
    EXPECT_EQ(publicLines(loadPrivateKeys(std::nullopt, true)), std::vector<std::string> {ecdsa});
    writeTextFile(home + "/.ssh/id_ed25519", "\xff\xfe not text");
    EXPECT_EQ(defaultKeyFiles().size(), 1u);
    std::filesystem::remove(home + "/.ssh/id_ecdsa");
    EXPECT_TRUE(loadPrivateKeys(std::nullopt, true).empty());
}

TEST(SSHCredentialSources, anExplicitKeyComesFirstAndItsErrorIsThrown)
{
    const std::string home = freshHome();
    const std::string fallback = makeKey(home + "/.ssh/id_ed25519", "ed25519");
    const std::string explicitPath = test::makeTempDir("k") + "/explicit";
    const std::string explicitLine = makeKey(explicitPath, "ecdsa");
    EXPECT_EQ(publicLines(loadPrivateKeys(readTextFile(explicitPath), true)),
              (std::vector<std::string> {explicitLine, fallback}));

    const std::string rsaPath = test::makeTempDir("k") + "/rsa";
    makeKey(rsaPath, "rsa");
    try {
        loadPrivateKeys(readTextFile(rsaPath), true);
        FAIL() << "an unusable explicit key was skipped";
    } catch (const SSHKeyError& error) {
        EXPECT_EQ(error.kind(), SSHKeyError::Kind::unsupportedKeyType);
    }
    // The same file among the default ones is skipped.
    std::filesystem::copy_file(rsaPath, home + "/.ssh/id_ecdsa");
    EXPECT_EQ(publicLines(loadPrivateKeys(std::nullopt, true)), std::vector<std::string> {fallback});
}

TEST(SSHCredentialSources, effectivePassword)
{
    SSHConnectParams params;
    params.username = "ann";
    params.host = "db.local";
    params.port = 2222;
    EXPECT_EQ(params.passwordCacheKey(), "ann@db.local:2222");
    PasswordCache::shared().store("ann@db.local:2222", "cached");

    struct Case {
        std::optional<std::string> password;
        bool cachePassword;
        std::optional<std::string> offered;
    };
    const std::vector<Case> cases {
        {"given", true, "given"},
        {"given", false, "given"},
        {"", true, "cached"},
        {std::nullopt, true, "cached"},
        {"", false, std::nullopt},
        {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        params.password = c.password;
        params.cachePassword = c.cachePassword;
        EXPECT_EQ(effectivePassword(params), c.offered) << c.password.value_or("(none)") << " " << c.cachePassword;
    }
    PasswordCache::shared().remove("ann@db.local:2222");
    params.password.reset();
    params.cachePassword = true;
    EXPECT_EQ(effectivePassword(params), std::nullopt);
}

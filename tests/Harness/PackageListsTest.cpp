/*
 * Keeps the packages needed to build apart from those only the tests need. packageList() turns
 * each list into a set, the test compares the two sets, and then it searches the text of the run
 * and test scripts for the lists they hand to install-deps.
 */
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace vorel::test {
namespace {

const std::string scripts = VOREL_TEST_SUPPORT_DIR "/../../scripts/";

// Takes one package a line, skipping blank lines and lines that start with #. Blanks and a
// carriage return at the end are cut: for two spaces, "socat" and a space, start is 2, the last
// kept index is 6, and 6 + 1 - 2 gives 5 characters.
std::set<std::string> packageList(const std::string& name)
{
    std::set<std::string> packages;
    std::istringstream lines(readTextFile(scripts + name));
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        packages.insert(line.substr(start, line.find_last_not_of(" \t\r") + 1 - start));
    }
    return packages;
}

// Starting Vorel must not put servers and test tools on a user's desktop:
// openssh-server alone starts listening on port 22 when installed.
TEST(PackageListsTest, RunInstallsNoTestPeersAndTestAddsThem)
{
    const auto build = packageList("packages.txt");
    const auto test = packageList("test-packages.txt");
    for (const char* peer : {"openssh-server", "dropbear-bin", "gnome-keyring", "freerdp2-shadow-x11", "socat",
             "python3-asyncssh", "python3-paramiko", "libgtest-dev", "googletest", "libsecret-tools"}) {
        EXPECT_EQ(build.count(peer), 0u) << peer;
        EXPECT_EQ(test.count(peer), 1u) << peer;
    }
    for (const char* need : {"qt6-base-dev", "libsecret-1-dev", "libvterm-dev", "freerdp2-dev", "cmake"})
        EXPECT_EQ(build.count(need), 1u) << need;
    for (const auto& package : test) EXPECT_EQ(build.count(package), 0u) << package << " is in both lists";

    const std::string run = readTextFile(scripts + "run");
    // The line break right after packages.txt is part of the match: it shows that no second list
    // follows on that line.
    EXPECT_NE(run.find("install-deps\" packages.txt\n"), std::string::npos) << run;
    const std::string testScript = readTextFile(scripts + "test");
    EXPECT_NE(testScript.find("install-deps\" packages.txt test-packages.txt"), std::string::npos) << testScript;
}

} // namespace
} // namespace vorel::test

/*
 * Runs the current test a second time under unshare, where it may mount a tmpfs, and fills a file
 * system on request. Both processes enter by the same function: an environment variable naming the
 * mount folder marks the child, which mounts and returns that folder. The calling process instead
 * probes for the namespace, launches the child and turns its outcome into a skip, a failure or a
 * plain empty return.
 */
#include "support/SmallTmpfs.h"

#include "support/RunCommand.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel::test {

namespace {

constexpr const char* folderVariable = "VOREL_TEST_SMALL_TMPFS";

std::string ownProgram()
{
    std::vector<char> path(4096);
    // readlink() writes no terminating zero, so the string is built from the returned length. An
    // empty result means the link could not be read.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), size_t(length)) : std::string();
}

std::string currentTestName()
{
    // GoogleTest gives a null pointer here outside a running test, so smallTmpfsForThisTest() has
    // to be called from a test.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

} // namespace

std::optional<std::string> smallTmpfsForThisTest(std::size_t bytes)
{
    if (const char* folder = std::getenv(folderVariable)) {
        // The child: mount the file system, then run the test on it.
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            ADD_FAILURE() << "mounting a tmpfs on " << folder << " failed: " << std::strerror(errno);
            return std::nullopt;
        }
        return std::string(folder);
    }

    const std::vector<std::string> unshare = {"unshare", "--map-root-user", "--mount", "--propagation", "private"};
    std::vector<std::string> probe = unshare;
    // Running the harmless `true` first tells a machine that forbids the namespace, which skips,
    // from a test that fails inside it.
    probe.push_back("true");
    const CommandResult allowed = runCommand(probe);
    if (!allowed.succeeded()) {
        // GTEST_SKIP returns from the function it is in: a lambda of its own.
        [&] {
            GTEST_SKIP() << "this machine allows no private mount namespace (unshare --map-root-user --mount: "
                         << allowed.errors << "), so no small file system can be filled here";
        }();
        return std::nullopt;
    }

    std::vector<std::string> child = unshare;
    child.push_back(ownProgram());
    child.push_back("--gtest_filter=" + currentTestName());
    CommandOptions options;
    // Setting this variable is what makes the second run take the mounting branch instead of
    // launching yet another child.
    options.environment.emplace_back(folderVariable, makeTempDir("tmpfs"));
    options.timeout = std::chrono::minutes(5);
    const CommandResult result = runCommand(child, options);
    // A test that passes in the child says so; one that ran no test (a
    // filter that matched nothing) must not pass here.
    const bool ran = result.output.find("[  PASSED  ] 1 test") != std::string::npos;
    if (!result.succeeded() || !ran)
        ADD_FAILURE() << "the test failed in its own mount namespace (exit " << result.exitCode << "):\n"
                      << result.output << result.errors;
    return std::nullopt;
}

void fillFileSystem(const std::string& folder, std::size_t leaveFree)
{
    const std::string path = folder + "/filler";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> block(4096, 'x');
    ssize_t written = 0;
    // Whole blocks first, then single bytes into the last page.
    for (size_t size : {block.size(), size_t(1)}) {
        // A short write counts as progress and the loop goes on; it ends at the first error that
        // is not an interruption.
        do {
            written = ::write(fd, block.data(), size);
        } while (written > 0 || (written < 0 && errno == EINTR));
    }
    // Kept at once, because fstat(), ftruncate() and close() may overwrite errno before it is
    // compared with ENOSPC.
    const int error = errno;
    // A filler of 65536 bytes with leaveFree 100 is cut to 65436. One smaller than leaveFree fails
    // instead of asking for a negative size.
    struct stat filled {};
    const bool shrunk = ::fstat(fd, &filled) == 0 && filled.st_size >= off_t(leaveFree)
        && ::ftruncate(fd, filled.st_size - off_t(leaveFree)) == 0;
    ::close(fd);
    // The checks wait until the file is closed, since a failing ASSERT returns from the function
    // at once.
    ASSERT_EQ(error, ENOSPC) << std::strerror(error);
    ASSERT_TRUE(shrunk) << std::strerror(errno);
}

} // namespace vorel::test

/*
 * Creates one private folder per process and points the environment at it, so child processes
 * inherit the same places. initTestEnvironment() must run first, since makeTempDir() builds on the
 * root it stores; cleanupTestEnvironment() removes the whole tree.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace vorel::test {

namespace {
std::string root;

std::string makeDir(const std::string& path)
{
    // Missing parents are made too, but the chmod below narrows only the last folder.
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    return path;
}
} // namespace

const std::string& testRoot()
{
    return root;
}

std::string makeTempDir(const std::string& prefix)
{
    // mkdtemp() replaces the X characters in place, so the pattern itself becomes the path that is
    // returned.
    std::string pattern = root + "/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void initTestEnvironment()
{
    const char* base = std::getenv("VOREL_TEST_TMP");
    // A variable that is set but empty counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorel-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    ::setenv("HOME", makeDir(root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", makeDir(root + "/home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", makeDir(root + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", makeDir(root + "/home/.cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", makeDir(root + "/home/.local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", makeDir(root + "/runtime").c_str(), 1);
    ::setenv("TMPDIR", makeDir(root + "/tmp").c_str(), 1);
    ::setenv("VOREL_DATA_DIR", (root + "/data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("SSH_AUTH_SOCK");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

void cleanupTestEnvironment()
{
    // An empty root means the setup never finished, so there is nothing to remove.
    if (root.empty() || std::getenv("VOREL_KEEP_TEST_DIR")) return;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

} // namespace vorel::test

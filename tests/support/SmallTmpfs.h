#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vorel::test {

// Runs the current test again in a child process with a mount namespace of
// its own (`unshare --map-root-user --mount`), where a tmpfs of `bytes` bytes
// is mounted on a fresh folder, so the test can fill a real file system
// without touching the machine's.
//
// In the child it returns that folder. In the calling process it waits for
// the child and returns nothing: the child's failure is this test's failure,
// and a machine that allows no such namespace skips the test. The test body
// therefore starts with
//     const auto folder = smallTmpfsForThisTest(64 * 1024);
//     if (!folder) return;
std::optional<std::string> smallTmpfsForThisTest(std::size_t bytes);

// Writes a file into `folder` until its file system has no byte left, then
// gives `leaveFree` bytes of it back.
void fillFileSystem(const std::string& folder, std::size_t leaveFree = 0);

} // namespace vorel::test

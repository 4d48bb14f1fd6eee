#pragma once

#include <string>

namespace vorel::test {

// The private folder this test process runs in. HOME, the XDG folders,
// XDG_RUNTIME_DIR (0700), TMPDIR and VOREL_DATA_DIR all point inside it, so no
// test reads or writes a user's files. Removed when the process ends.
const std::string& testRoot();

// Makes a fresh folder under testRoot() and returns its path.
std::string makeTempDir(const std::string& prefix = "t");

// Sets up the environment; TestMain calls it before anything else runs.
void initTestEnvironment();
void cleanupTestEnvironment();

} // namespace vorel::test

#pragma once

#include <string>
#include <sys/types.h>

namespace vorel::test {

// Whole-file helpers for configs, keys and logs. Reading a missing file gives "".
std::string readTextFile(const std::string& path);
// Writes the file anew with `mode` (the default keeps keys and configs private).
void writeTextFile(const std::string& path, const std::string& text, mode_t mode = 0600);
void appendTextFile(const std::string& path, const std::string& text);

} // namespace vorel::test

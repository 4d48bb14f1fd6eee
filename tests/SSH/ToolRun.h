#pragma once

#include <string>
#include <vector>

namespace vorel::test {

struct ToolResult {
    int exitCode = -1;
    std::string output; // standard output only
};

// Runs a program (looked up on PATH) with the given arguments, standard input
// from /dev/null, and collects its standard output.
ToolResult runTool(const std::vector<std::string>& arguments);

std::string readTextFile(const std::string& path);
void writeTextFile(const std::string& path, const std::string& text);

} // namespace vorel::test

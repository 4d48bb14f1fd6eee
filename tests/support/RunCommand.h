#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vorel::test {

struct CommandOptions {
    std::vector<std::pair<std::string, std::string>> environment; // on top of this process's
    std::string input;                                              // written to the command's stdin
    std::string workingDirectory;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

struct CommandResult {
    int exitCode = -1;  // -1 when killed by a signal
    std::string output; // stdout
    std::string errors; // stderr
    bool succeeded() const { return exitCode == 0; }
};

// Runs a short command to its end and returns what it printed. Throws
// HarnessError when it cannot start or outlives `timeout` (it is then killed).
CommandResult runCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Like runCommand, but throws HarnessError with the output when the exit code is not 0.
std::string runChecked(const std::vector<std::string>& argv, const CommandOptions& options = {});

} // namespace vorel::test

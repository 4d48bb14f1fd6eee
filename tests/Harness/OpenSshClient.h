#pragma once

#include "support/RunCommand.h"
#include "support/SshKeyPair.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorel::test {

// OpenSSH's ssh and sftp, as an independent client that proves what a server
// fixture serves. Reads no config, uses no agent and trusts only the hosts in
// knownHostsPath. Without answers it runs in batch mode (keys only); with
// answers, password and keyboard-interactive prompts are answered by an
// askpass script: the first answer whose key occurs in the prompt.
struct OpenSshClient {
    int port = 0;
    std::string user;
    std::string knownHostsPath;
    std::string workDirectory; // holds the askpass script
    std::optional<SshKeyPair> key;
    std::vector<std::pair<std::string, std::string>> answers;
    std::vector<std::string> extra; // more options before the destination

    std::vector<std::string> arguments(const std::string& program) const;
    std::vector<std::pair<std::string, std::string>> environment() const;
    CommandResult ssh(const std::string& command, const std::string& input = {}) const;
    CommandResult sftp(const std::string& batchFile) const;
};

} // namespace vorel::test

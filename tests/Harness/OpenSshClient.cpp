/*
 * Builds and runs OpenSSH command lines against a server on 127.0.0.1. ssh() and sftp() both start
 * from arguments(), slip their own flags in right after the program name, and pass on
 * environment(), which writes an askpass script when there are answers to give.
 */
#include "OpenSshClient.h"

#include "support/TextFiles.h"

namespace vorel::test {

namespace {
// Closes the quotes around an inner quote, adds it escaped and reopens them: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
} // namespace

std::vector<std::string> OpenSshClient::arguments(const std::string& program) const
{
    std::vector<std::string> argv{program, "-F", "/dev/null", "-o", "IdentityAgent=none", "-o",
        "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + knownHostsPath, "-o",
        "GlobalKnownHostsFile=/dev/null", "-o", "ConnectTimeout=10", "-o", "NumberOfPasswordPrompts=1",
        program == "sftp" ? "-P" : "-p", std::to_string(port)};
    if (answers.empty()) argv.insert(argv.end(), {"-o", "BatchMode=yes"});
    if (key) argv.insert(argv.end(), {"-o", "IdentitiesOnly=yes", "-i", key->privatePath});
    else argv.insert(argv.end(), {"-o", "PubkeyAuthentication=no"});
    // For an option with a single value the client keeps the first one it meets, so extra can add
    // options but not override those above.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(user + "@127.0.0.1");
    return argv;
}

std::vector<std::pair<std::string, std::string>> OpenSshClient::environment() const
{
    if (answers.empty()) return {};
    std::string script = "#!/bin/sh\ncase \"$1\" in\n";
    for (const auto& [prompt, answer] : answers)
        script += "*" + shellQuoted(prompt) + "*) printf '%s\\n' " + shellQuoted(answer) + " ;;\n";
    // A prompt that matches no answer makes the script fail instead of replying with the wrong
    // text.
    script += "*) exit 1 ;;\nesac\n";
    const std::string path = workDirectory + "/askpass";
    // The client executes this file, and it holds the answers in plain text, hence a mode for the
    // owner alone.
    writeTextFile(path, script, 0700);
    return {{"SSH_ASKPASS", path}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ""}};
}

CommandResult OpenSshClient::ssh(const std::string& command, const std::string& input) const
{
    std::vector<std::string> argv = arguments("ssh");
    argv.push_back(command);
    CommandOptions options;
    options.environment = environment();
    options.input = input;
    if (input.empty()) argv.insert(argv.begin() + 1, "-n");
    return runCommand(argv, options);
}

CommandResult OpenSshClient::sftp(const std::string& batchFile) const
{
    std::vector<std::string> argv = arguments("sftp");
    // In batch mode sftp stops at the first command that fails, so the exit status speaks for the
    // whole batch.
    argv.insert(argv.begin() + 1, {"-b", batchFile});
    CommandOptions options;
    options.environment = environment();
    return runCommand(argv, options);
}

} // namespace vorel::test

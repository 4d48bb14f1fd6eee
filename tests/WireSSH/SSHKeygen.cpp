/*
 * Starts ssh-keygen as a child process and hands its results to the tests as strings and bytes.
 * Generating and certifying both go through run(), then read the file that ssh-keygen left in the
 * folder. A CA key and the key to be signed must therefore exist before certify() is called.
 */
#include "SSHKeygen.h"

#include "support/TestEnvironment.h"
#include "WireSSH/Wire/Base64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace wiressh::test {

SSHKeygen::SSHKeygen() : folder_(vorel::test::makeTempDir("ssh-keygen")) {}

int SSHKeygen::run(const std::vector<std::string>& arguments, const std::optional<std::string>& stdinFile,
                   std::string* output) const
{
    std::vector<std::string> argv = {"ssh-keygen"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The list must end in a null pointer. The pointers lead into argv, which must stay unchanged
    // until the spawn.
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    // Every run overwrites this same file, so runs on one folder must not overlap.
    const std::string outputPath = path("ssh-keygen.out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, a prompt meets end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile ? stdinFile->c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This must follow the opening of descriptor 1, so that errors land in the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "ssh-keygen", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start ssh-keygen");
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output) *output = readFile(outputPath);
    // A child ended by a signal gives -1, which callers also treat as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SSHKeygen::generate(const std::string& name, const std::string& type, int bits) const
{
    std::vector<std::string> arguments = {"-q", "-t", type, "-N", "", "-C", name + "@vorel-test", "-f", path(name)};
    // With 0, ssh-keygen picks its default size.
    if (bits > 0) arguments.insert(arguments.end(), {"-b", std::to_string(bits)});
    std::string output;
    if (run(arguments, std::nullopt, &output) != 0) throw std::runtime_error("ssh-keygen -t " + type + ": " + output);
    return readFile(path(name + ".pub"));
}

std::string SSHKeygen::certify(const std::string& caName, const std::string& publicKeyName,
                               const std::vector<std::string>& extra) const
{
    std::vector<std::string> arguments = {"-q", "-s", path(caName)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(path(publicKeyName + ".pub"));
    std::string output;
    if (run(arguments, std::nullopt, &output) != 0) throw std::runtime_error("ssh-keygen -s: " + output);
    // ssh-keygen puts the certificate beside the key: user.pub gives user-cert.pub.
    return readFile(path(publicKeyName + "-cert.pub"));
}

std::string SSHKeygen::readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void SSHKeygen::writeFile(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::vector<std::uint8_t> SSHKeygen::blobOf(const std::string& line)
{
    // The second field must be valid Base64. Without a comment or line end it runs to the end of
    // the string.
    const auto first = line.find(' ');
    const auto second = line.find_first_of(" \n", first + 1);
    return *base64Decode(line.substr(first + 1, second - first - 1));
}

} // namespace wiressh::test

/*
 * Looks up the account the tests run as and prepares altered account files for a server to see in
 * place of the system ones. The two write functions copy /etc/shadow or /etc/passwd line by line,
 * change one field of the user's entry and write the result to the given path. withPrivateMounts()
 * builds the command line that binds such copies over the real paths for one program.
 */
#include "support/LoginUser.h"

#include "support/HarnessError.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"

#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace vorel::test {

LoginUser LoginUser::current()
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry) throw HarnessError("the current user has no password database entry");
    // getpwuid() returns storage that a later call may overwrite, so the strings are copied out at
    // once.
    return {entry->pw_name, entry->pw_dir, ::geteuid() == 0};
}

std::vector<std::string> withPrivateMounts(const std::vector<PrivateMount>& mounts, std::vector<std::string> argv)
{
    if (mounts.empty()) return argv;
    if (!LoginUser::current().isRoot) throw HarnessError("private mounts for a peer need root");
    // sh -c SCRIPT NAME SOURCE1 TARGET1 ... -- PROGRAM ARGS: bind each pair, then exec the rest.
    std::vector<std::string> wrapped{"unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
        "while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$2\" || exit 1; shift 2; done; shift; exec \"$@\"",
        "private-mounts"};
    // With source /t/shadow, target /etc/shadow and program sshd -D the shell gets /t/shadow
    // /etc/shadow -- sshd -D: one round binds the pair, "--" ends the loop, and exec keeps the
    // process id, so the caller's child becomes the program itself.
    for (const auto& mount : mounts) wrapped.insert(wrapped.end(), {mount.source, mount.target});
    wrapped.push_back("--");
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

void writeShadowWithPassword(const std::string& path, const std::string& user, const std::string& password)
{
    CommandOptions options;
    // The password goes in on stdin, which keeps it out of the process list.
    options.input = password;
    options.environment = {{"PYTHONWARNINGS", "ignore"}};
    std::string hash = runChecked({"/usr/bin/python3", "-c",
                                      "import crypt, sys; "
                                      "print(crypt.crypt(sys.stdin.read(), crypt.mksalt(crypt.METHOD_SHA512)))"},
        options);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();

    std::istringstream real(readTextFile("/etc/shadow"));
    std::string copy;
    bool found = false;
    for (std::string line; std::getline(real, line);) {
        const auto first = line.find(':');
        // Comparing the whole first field keeps an entry for root2 from matching root.
        if (first != std::string::npos && line.compare(0, first, user) == 0) {
            const auto second = line.find(':', first + 1);
            // Swaps the second field only: root:*:19000:0 becomes root:HASH:19000:0.
            line = line.substr(0, first + 1) + hash + (second == std::string::npos ? "" : line.substr(second));
            found = true;
        }
        copy += line + "\n";
    }
    if (!found) throw HarnessError("no shadow entry for " + user + " (is the test running as root?)");
    writeTextFile(path, copy, 0640);
}

} // namespace vorel::test

namespace vorel::test {

void writePasswdWithShell(const std::string& path, const std::string& user, const std::string& shell)
{
    std::istringstream real(readTextFile("/etc/passwd"));
    std::string copy;
    bool found = false;
    for (std::string line; std::getline(real, line);) {
        const auto first = line.find(':');
        const auto last = line.rfind(':');
        if (first != std::string::npos && line.compare(0, first, user) == 0 && last != first) {
            // The shell is the last field, so root:x:0:0:root:/root:/bin/bash keeps everything up
            // to its last colon.
            line = line.substr(0, last + 1) + shell;
            found = true;
        }
        copy += line + "\n";
    }
    if (!found) throw HarnessError("no password database entry for " + user);
    writeTextFile(path, copy, 0644);
}

} // namespace vorel::test

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorel::test {

// The account the tests run as, which is the account they log in as on the
// SSH servers the fixtures start (root on the test machines).
struct LoginUser {
    std::string name;
    std::string home; // from the password database, which is what SSH servers use
    bool isRoot = false;

    static LoginUser current();
};

// A file or folder the program sees in place of a system one.
struct PrivateMount {
    std::string source; // ours, in the test's folder
    std::string target; // the system path it covers, e.g. the user's home or /etc/shadow
};

// `argv` wrapped so the program runs in a mount namespace of its own where
// each mount's source is bound over its target: the rest of the machine
// keeps seeing the real files. Needs root (unshare --mount); throws
// HarnessError otherwise.
std::vector<std::string> withPrivateMounts(const std::vector<PrivateMount>& mounts, std::vector<std::string> argv);

// Writes a copy of /etc/shadow at `path` in which `user`'s password is
// `password` (SHA-512 crypt), for an SSH server that checks passwords
// against the shadow file to see in place of the real one. Needs root.
void writeShadowWithPassword(const std::string& path, const std::string& user, const std::string& password);

// Writes a copy of /etc/passwd at `path` in which `user`'s login shell is
// `shell`, for a peer to see in place of the real one.
void writePasswdWithShell(const std::string& path, const std::string& user, const std::string& shell);

} // namespace vorel::test

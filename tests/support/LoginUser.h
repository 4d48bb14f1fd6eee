#pragma once

#include <string>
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

// `argv` wrapped so the program sees `privateHome` mounted over the login
// user's home folder, in a mount namespace of its own: an SSH server then
// reads the user's ~/.ssh from, and runs sessions and SFTP in, the test's
// folder instead of the real home. Needs root (unshare --mount); for other
// users `argv` comes back unchanged and the server uses the real home.
std::vector<std::string> withPrivateHome(const std::string& privateHome, std::vector<std::string> argv);

} // namespace vorel::test

#include "support/LoginUser.h"

#include "support/HarnessError.h"

#include <pwd.h>
#include <unistd.h>

namespace vorel::test {

LoginUser LoginUser::current()
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (!entry) throw HarnessError("the current user has no password database entry");
    return {entry->pw_name, entry->pw_dir, ::geteuid() == 0};
}

std::vector<std::string> withPrivateHome(const std::string& privateHome, std::vector<std::string> argv)
{
    const LoginUser user = LoginUser::current();
    if (!user.isRoot) return argv;
    std::vector<std::string> wrapped{"unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
        "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "private-home", privateHome, user.home};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

} // namespace vorel::test

#pragma once

#include "Core/SystemAuthenticator.h"

#include <string>

namespace vorel {

// What one check came to, and what the log should say about it (empty when
// nothing beyond the result).
struct PamCheckOutcome {
    SystemAuthResult result = SystemAuthResult::unavailable;
    std::string note;
};

// One PAM transaction, run on the calling thread (it blocks: PAM delays a
// failed attempt on purpose, and a module may wait for a finger or never
// return): authenticates `user` with `password` under the service, then
// checks the account. `serviceFolder` empty means PAM's own folders. It
// touches nothing but its arguments, PAM and the C library (it does not log),
// so a thread left inside it may outlive everything else of the program.
// Nothing of the password is kept.
class PamPasswordCheck {
public:
    PamPasswordCheck(std::string serviceName, std::string serviceFolder);

    PamCheckOutcome run(const std::string& user, const std::string& password) const;

    // The login name of the user running this process; empty when unknown.
    static std::string currentUserName();

private:
    std::string m_serviceName;
    std::string m_serviceFolder;
};

} // namespace vorel

#pragma once

#include "Core/SystemAuthenticator.h"

#include <string>

namespace vorel {

// One PAM transaction, run on the calling thread (it blocks: PAM delays a
// failed attempt on purpose): authenticates `user` with `password` under the
// service, then checks the account. `serviceFolder` empty means PAM's own
// folders. Nothing of the password is logged or kept.
class PamPasswordCheck {
public:
    PamPasswordCheck(std::string serviceName, std::string serviceFolder);

    SystemAuthResult run(const std::string& user, const std::string& password) const;

    // The login name of the user running this process; empty when unknown.
    static std::string currentUserName();

private:
    std::string m_serviceName;
    std::string m_serviceFolder;
};

} // namespace vorel

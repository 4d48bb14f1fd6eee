#pragma once

#include "PamCheck/PamCheckAnswer.h"

#include <string>

namespace vorel {

// One PAM transaction (it blocks: PAM delays a failed attempt on purpose, and
// a module may wait for a finger or never return): authenticates `user` with
// `password` under the service, then checks the account. `serviceFolder`
// empty means PAM's own folders. Nothing of the password is kept.
class PamPasswordCheck {
public:
    PamPasswordCheck(std::string serviceName, std::string serviceFolder);

    PamCheckAnswer run(const std::string& user, const std::string& password) const;

    // The login name of the user running this process; empty when unknown.
    static std::string currentUserName();

private:
    std::string m_serviceName;
    std::string m_serviceFolder;
};

} // namespace vorel

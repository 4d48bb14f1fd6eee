#pragma once

#include "RemoteDesktop/RDPCertificateQuestion.h"

#include <memory>

namespace vorel {

// Implemented by the views: shows a server-certificate question and answers
// the prompt with the button chosen. Called on the main thread; the prompt
// may be withdrawn meanwhile (the session stopped), which the view sees as
// answered().
class RDPCertificateDelegate {
public:
    virtual ~RDPCertificateDelegate() = default;
    virtual void askCertificate(const std::shared_ptr<RDPCertificatePrompt>& prompt) = 0;
};

} // namespace vorel

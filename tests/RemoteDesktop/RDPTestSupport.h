#pragma once

#include "RemoteDesktop/RDPCertificateDelegate.h"
#include "RemoteDesktop/RDPConnectRequest.h"
#include "RemoteDesktop/RDPFrameStore.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

namespace vorel::test {

// Answers every certificate question with one button and keeps the questions.
class CertificateAnswerer final : public RDPCertificateDelegate {
public:
    explicit CertificateAnswerer(int button) : button_(button) {}
    void askCertificate(const std::shared_ptr<RDPCertificatePrompt>& prompt) override
    {
        questions << prompt->question();
        if (hold) {
            held = prompt;
            return;
        }
        prompt->answer(button_);
    }
    QList<RDPCertificateQuestion> questions;
    // While set, questions stay open (kept in `held`).
    bool hold = false;
    std::shared_ptr<RDPCertificatePrompt> held;

private:
    int button_;
};

// What a store reported to its session, counted.
struct StoreOutcomes {
    int connected = 0;
    QStringList failed;
    int dropped = 0;
    int closedByUser = 0;
    QStringList endedByServer;

    void watch(RDPFrameStore& store);
};

// A connect request for a loopback server; the shadow server takes any
// credentials.
RDPConnectRequest loopbackRequest(int port, quint32 width = 1024, quint32 height = 768);

} // namespace vorel::test

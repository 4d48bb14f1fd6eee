#pragma once

#include "RemoteDesktop/RDPCertificateDelegate.h"

#include <QPointer>

class QMessageBox;
class QWidget;

namespace vorel {

// Puts a server-certificate question to the user as a window-modal message
// over a view, and answers it with the button chosen. A question withdrawn
// meanwhile (the session stopped) closes its message.
class RDPCertificateAsker final : public RDPCertificateDelegate {
public:
    explicit RDPCertificateAsker(QWidget* parent) : parent_(parent) {}
    ~RDPCertificateAsker() override;

    void askCertificate(const std::shared_ptr<RDPCertificatePrompt>& prompt) override;
    // The open message, if any.
    QMessageBox* message() const;

private:
    QPointer<QWidget> parent_;
    QPointer<QMessageBox> message_;
};

} // namespace vorel

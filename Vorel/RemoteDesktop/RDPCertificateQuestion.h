#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace vorel {

// What FreeRDP tells about a server certificate it cannot vouch for.
struct RDPCertificateFacts {
    QString host;
    quint16 port = 0;
    QString commonName;
    QString subject;
    QString issuer;
    QString fingerprint;
    quint32 flags = 0;
    // Only for a changed certificate: what was trusted before.
    QString oldSubject;
    QString oldIssuer;
    QString oldFingerprint;
};

// The question put to the user about a server certificate: its title, body
// and buttons (in display order), and the answer FreeRDP gets for each
// button. Server-supplied texts are shown with control and bidirectional
// characters escaped, so they cannot fake lines of the body.
struct RDPCertificateQuestion {
    enum class Style { warning, critical };

    bool changed = false;
    QString title;
    QString body;
    Style style = Style::warning;
    QStringList buttons;
    int defaultButton = 0;
    int cancelButton = 0;

    static constexpr quint32 flagRedirect = 0x10;
    static constexpr quint32 flagGateway = 0x20;
    static constexpr quint32 flagMismatch = 0x80;

    static RDPCertificateQuestion firstUse(const RDPCertificateFacts& facts);
    static RDPCertificateQuestion changedCertificate(const RDPCertificateFacts& facts);

    // FreeRDP's answer for the button at that index: 1 trust for good,
    // 2 this connection only, 0 reject.
    unsigned resultFor(int button) const;

    // A server text as shown: "?" for a missing or invalid one, control and
    // bidirectional formatting characters written as \u{XXXX}.
    static QString shown(const char* text);
    static QString escaped(const QString& text);
};

// One open question between the connection thread, which waits, and the
// main thread, which answers. A withdrawn question (stop, quit) counts as
// Cancel.
class RDPCertificatePrompt {
public:
    explicit RDPCertificatePrompt(RDPCertificateQuestion question) : question_(std::move(question)) {}

    const RDPCertificateQuestion& question() const { return question_; }
    // The first answer counts; later ones are ignored.
    void answer(int button);
    void withdraw() { answer(question_.cancelButton); }
    bool answered() const;
    // Blocks the calling (connection) thread until answered.
    int wait();

private:
    const RDPCertificateQuestion question_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<int> button_;
};

} // namespace vorel

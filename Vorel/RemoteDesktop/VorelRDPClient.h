#pragma once

#include "RemoteDesktop/RDPCertificateQuestion.h"
#include "RemoteDesktop/RDPEngineEvent.h"
#include "RemoteDesktop/RDPEngineOptions.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

typedef struct rdp_context rdpContext;
typedef struct rdp_input rdpInput;
typedef struct _disp_client_context DispClientContext;

namespace vorel {

class RDPClipboardChannel;

// A remote cursor image: RGBA rows of width x 4 bytes. No image means the
// platform's default arrow.
struct RDPCursorData {
    QByteArray rgba;
    quint32 width = 0;
    quint32 height = 0;
    quint32 hotX = 0;
    quint32 hotY = 0;
};

// The engine of one remote-desktop connection: FreeRDP's client on a thread
// of its own. It applies the options, connects, runs FreeRDP's event loop,
// asks about server certificates, hands frames and cursors out and takes
// input. One engine serves one connection attempt; a reconnect makes a new
// one.
//
// Threads: onState and onCursor run on the connection thread, onFrame on
// whichever FreeRDP thread completes a paint, onCertificate on the
// connection thread (which then waits for the prompt's answer). Receivers
// hop to the main thread themselves. Input may come from any thread; it is
// applied under the I/O lock, which FreeRDP's event processing also holds.
class VorelRDPClient : public std::enable_shared_from_this<VorelRDPClient> {
public:
    using StateHandler = std::function<void(const RDPEngineEvent&)>;
    // The whole desktop buffer, and the part of it drawn since the last call.
    using FrameHandler =
        std::function<void(const uchar* pixels, quint32 width, quint32 height, quint32 stride, const QRect& changed)>;
    using CursorHandler = std::function<void(const RDPCursorData&)>;
    using CertificateHandler = std::function<void(const std::shared_ptr<RDPCertificatePrompt>&)>;

    explicit VorelRDPClient(RDPEngineOptions options);
    ~VorelRDPClient();
    VorelRDPClient(const VorelRDPClient&) = delete;
    VorelRDPClient& operator=(const VorelRDPClient&) = delete;

    RDPEngineOptions& options() { return options_; }
    // FreeRDP keeps the certificates it was told to trust here.
    void setCertificateFolder(const QString& folder) { certificateFolder_ = folder; }
    // The clipboard channel, when the options ask for one; set before start.
    void setClipboard(std::shared_ptr<RDPClipboardChannel> clipboard) { clipboard_ = std::move(clipboard); }

    // Set before start.
    StateHandler onState;
    FrameHandler onFrame;
    CursorHandler onCursor;
    CertificateHandler onCertificate;

    void start();
    // Ends the session: the loop notices within one wait, an open
    // certificate question is answered Cancel. Does not wait.
    void stop();
    // Waits up to the bound for the connection thread to end; true when it did.
    bool waitUntilFinished(std::chrono::milliseconds bound);

    quint32 desktopWidth() const { return desktopWidth_.load(); }
    quint32 desktopHeight() const { return desktopHeight_.load(); }

    // Input (any thread). Dropped silently without a session.
    bool withInput(const std::function<void(rdpInput*)>& block);
    void sendPointer(quint16 flags, quint16 x, quint16 y);
    void sendWheel(qint32 notches, quint16 x, quint16 y);
    void sendScancode(quint8 scancode, bool down, bool extended);
    void sendUnicode(quint16 unit);
    void sendPause();
    void requestResize(quint32 width, quint32 height);

    // The flags of one wheel event and the size a resize request asks for.
    static quint16 wheelFlags(qint32 notches);
    static std::pair<quint32, quint32> clampedResize(quint32 width, quint32 height);

    // The version of the linked FreeRDP library.
    static QString freerdpVersion();

    std::recursive_mutex& ioLock() { return ioLock_; }

    // FreeRDP's callbacks reach the engine through these.
    struct Callbacks;
    friend struct Callbacks;

private:
    void run();
    void emitEvent(const RDPEngineEvent& event);
    int askCertificate(RDPCertificateQuestion question);
    void sendLayout(quint32 width, quint32 height);
    void finish();

    RDPEngineOptions options_;
    QString certificateFolder_;
    std::shared_ptr<RDPClipboardChannel> clipboard_;

    std::recursive_mutex ioLock_;
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};
    std::atomic<quint32> desktopWidth_{0};
    std::atomic<quint32> desktopHeight_{0};
    std::atomic<quint32> pendingW_{0};
    std::atomic<quint32> pendingH_{0};
    // Cleared under ioLock_ before FreeRDP frees what they point to.
    rdpContext* context_ = nullptr;
    DispClientContext* disp_ = nullptr;

    std::mutex promptMutex_;
    std::shared_ptr<RDPCertificatePrompt> prompt_;

    std::mutex finishMutex_;
    std::condition_variable finishedCondition_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace vorel

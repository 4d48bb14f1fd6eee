#pragma once

#include "RemoteDesktop/RDPAfterLoginSequence.h"
#include "RemoteDesktop/RDPConnectRequest.h"
#include "RemoteDesktop/RDPFrameRelay.h"
#include "RemoteDesktop/VorelRDPClient.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vorel {

class RDPCertificateDelegate;
class RDPClipboardBridge;
class RDPClipboardFolder;

// A remote cursor as the views show it; an arrow when `image` is null.
struct RDPCursorImage {
    QImage image;
    QPoint hotSpot;
    bool isArrow() const { return image.isNull(); }
};

// Stands between one session and its engines (one per connection attempt):
// starts them, turns their states into a status text and the session's
// callbacks, hands frames to the one sink that draws them and keeps a copy
// of the last one, turns cursors into images, filters repeated resizes,
// presses Num Lock and types the after-login command. Main thread, except
// the frame path, which runs on the engine's threads.
//
// Lock order: the engine's I/O lock, the relay's last-frame lock, its sink
// lock, then whatever the sink takes (the renderer's lock).
class RDPFrameStore : public QObject {
    Q_OBJECT

public:
    using FrameSink = RDPFrameRelay::FrameSink;

    explicit RDPFrameStore(QObject* parent = nullptr);
    ~RDPFrameStore() override;

    // Published.
    bool hasFrame() const { return hasFrame_; }
    const QString& statusText() const { return statusText_; }
    void setStatusText(const QString& text);
    bool connected() const { return connected_; }
    int statsFPS() const { return statsFPS_; }
    const QString& statsRes() const { return statsRes_; }
    int remoteWidth() const { return remoteWidth_; }
    int remoteHeight() const { return remoteHeight_; }
    const RDPCursorImage& cursor() const { return cursor_; }

    // Set by the session before each connect.
    std::function<void()> onConnected;
    std::function<void(const QString&)> onFailed;
    std::function<void()> onDropped;
    std::function<void()> onClosedByUser;
    // The server ended the session on purpose; the sentence says why.
    std::function<void(const QString&)> onEndedByServer;

    // Set by the views.
    void setCertificateDelegate(RDPCertificateDelegate* delegate) { certificateDelegate_ = delegate; }
    RDPCertificateDelegate* certificateDelegate() const { return certificateDelegate_; }
    void setClipboardBridge(RDPClipboardBridge* bridge) { clipboardBridge_ = bridge; }
    // Installs the one consumer of frames (under the sink lock); the caller
    // then replays the last frame.
    void setFrameSink(FrameSink sink);
    // The view whose sink is installed: the one that sizes the remote
    // desktop. Null when that view went away.
    QObject* sinkOwner() const { return sinkOwner_; }
    void setSinkOwner(QObject* owner) { sinkOwner_ = owner; }
    // A view gave up the sink: the others hear it as a change and one of
    // them takes over.
    void announceChange() { Q_EMIT changed(); }
    std::function<void(const RDPCursorImage&)> cursorSink;
    // Where FreeRDP keeps trusted server certificates; the data folder's
    // "FreeRDP" by default.
    void setCertificateFolder(const QString& folder) { certificateFolder_ = folder; }

    void connect(const RDPConnectRequest& request);
    void stop();
    // Stops the engine and waits up to the bound for it to end (quit).
    bool shutdown(std::chrono::milliseconds bound);
    void requestResize(int width, int height);
    void replayLastFrame();
    // The current engine, for input; null between sessions.
    VorelRDPClient* client() const { return client_.get(); }
    // The last size sent to the engine; (0, 0) after connect.
    std::pair<int, int> lastRequestedSize() const { return lastRequestedSize_; }

    // The store's handling of one engine event (main thread).
    void handleEngineEvent(const RDPEngineEvent& event);
    // Turns engine cursor data into an image (scale in percent).
    static RDPCursorImage cursorImage(const RDPCursorData& data, quint32 desktopScale);

Q_SIGNALS:
    void changed();

private:
    void frameArrived(int width, int height);
    void handleCursor(const RDPCursorData& data);
    void startAfterLogin();
    void sendKeys(const QList<RDPKeyEvent>& keys);

    bool hasFrame_ = false;
    QString statusText_;
    bool connected_ = false;
    int statsFPS_ = 0;
    QString statsRes_;
    int frameCounter_ = 0;
    QTimer* statsTimer_ = nullptr;
    int remoteWidth_ = 0;
    int remoteHeight_ = 0;

    std::shared_ptr<RDPFrameRelay> relay_;

    RDPCursorImage cursor_;
    quint32 desktopScale_ = 100;
    bool userStopped_ = false;
    std::shared_ptr<VorelRDPClient> client_;
    bool sendNumLockOnConnect_ = false;
    QString afterLoginCommand_;
    qint64 afterLoginDelayMs_ = 500;
    bool afterLoginFired_ = false;
    std::pair<int, int> lastRequestedSize_{0, 0};

    QPointer<QObject> sinkOwner_;
    RDPCertificateDelegate* certificateDelegate_ = nullptr;
    RDPClipboardBridge* clipboardBridge_ = nullptr;
    // Files pasted from this session's remote clipboard; removed with the store.
    std::shared_ptr<RDPClipboardFolder> clipboardFolder_;
    QString certificateFolder_;
};

} // namespace vorel

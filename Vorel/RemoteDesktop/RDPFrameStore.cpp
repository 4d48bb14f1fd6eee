/*
 * Runs one engine at a time for a session and brings its callbacks to the main thread. connect()
 * wires a new engine, stops the old one and starts the new one; states, cursors and certificate
 * prompts are then posted through the relay. Pixels take another path: the relay copies them and
 * calls the sink on the engine's thread, and just the frame size is posted here. The changed()
 * signal tells the views to read the published values again.
 */
#include "RemoteDesktop/RDPFrameStore.h"

#include "Core/DataDirectory.h"
#include "Core/Log.h"
#include "RemoteDesktop/RDPCertificateDelegate.h"
#include "RemoteDesktop/RDPClipboardChannel.h"
#include "RemoteDesktop/RDPClipboardFolder.h"
#include "RemoteDesktop/RDPDiagnostics.h"

#include <QCoreApplication>

#include <algorithm>

namespace vorel {

RDPFrameStore::RDPFrameStore(QObject* parent)
    : QObject(parent), relay_(std::make_shared<RDPFrameRelay>(this)), clipboardFolder_(std::make_shared<RDPClipboardFolder>())
{
}

RDPFrameStore::~RDPFrameStore()
{
    // Detaching comes first, so nothing the engine reports while stopping is queued for an object
    // being destroyed.
    relay_->detachReceiver();
    if (client_) client_->stop();
}

void RDPFrameStore::setStatusText(const QString& text)
{
    if (statusText_ == text) return;
    statusText_ = text;
    Q_EMIT changed();
}

void RDPFrameStore::setFrameSink(FrameSink sink) { relay_->setSink(std::move(sink)); }

void RDPFrameStore::replayLastFrame() { relay_->replay(); }

void RDPFrameStore::connect(const RDPConnectRequest& request)
{
    auto engine = std::make_shared<VorelRDPClient>(request.engineOptions());
    desktopScale_ = engine->options().desktopScale;
    engine->setCertificateFolder(certificateFolder_.isEmpty() ? dataSubdirectory(QStringLiteral("FreeRDP"))
                                                              : certificateFolder_);
    if (engine->options().redirectClipboard)
        engine->setClipboard(RDPClipboardChannel::create(engine, request.clipboardMode, clipboardBridge_, clipboardFolder_));

    // The callbacks are stored in the engine, so a strong reference to it in them would keep it
    // alive forever. The weak relay lets late callbacks find out that the store is gone.
    std::weak_ptr<RDPFrameRelay> weakRelay = relay_;
    std::weak_ptr<VorelRDPClient> weakEngine = engine;
    engine->onState = [this, weakRelay, weakEngine](const RDPEngineEvent& event) {
        if (auto relay = weakRelay.lock())
            relay->post([this, weakEngine, event] {
                // Events from an earlier engine are dropped once another one is current. With no
                // current engine, as after stop(), they still pass, so the final state reaches the
                // status text.
                if (weakEngine.lock().get() != client_.get() && client_) return;
                handleEngineEvent(event);
            });
    };
    engine->onCursor = [this, weakRelay](const RDPCursorData& data) {
        if (auto relay = weakRelay.lock()) relay->post([this, data] { handleCursor(data); });
    };
    engine->onFrame = [this, weakRelay](const uchar* pixels, quint32 width, quint32 height, quint32 stride,
                                        const QRect& changed) {
        auto relay = weakRelay.lock();
        // The pixels are copied here, before the callback returns; a refused frame is not
        // announced.
        if (!relay || !relay->deliver(pixels, int(width), int(height), int(stride), changed)) return;
        relay->post([this, width, height] { frameArrived(int(width), int(height)); });
    };
    engine->onCertificate = [this, weakRelay](const std::shared_ptr<RDPCertificatePrompt>& prompt) {
        auto relay = weakRelay.lock();
        // The prompt must not be left open: it goes to the delegate, or is withdrawn when there is
        // no delegate or the work could not be queued. It may already have been answered by the
        // time the main thread gets to it.
        const bool posted = relay && relay->post([this, prompt] {
            if (prompt->answered()) return;
            if (certificateDelegate_)
                certificateDelegate_->askCertificate(prompt);
            else
                prompt->withdraw();
        });
        if (!posted) prompt->withdraw();
    };

    // The old engine is stopped before the new one takes its place, and the per-connection state
    // below is reset before any event of the new engine can be handled.
    if (client_) client_->stop();
    client_ = engine;
    userStopped_ = false;
    hasFrame_ = false;
    afterLoginCommand_ = request.afterLoginCommand.value_or(QString());
    afterLoginDelayMs_ = request.afterLoginDelayMs;
    afterLoginFired_ = false;
    sendNumLockOnConnect_ = request.settings && request.settings->sendNumLockOnConnect;
    // Forgetting the last size lets the first resize through even if it equals the one sent to the
    // previous engine.
    lastRequestedSize_ = {0, 0};
    statusText_ = tr("Connecting\u2026");
    Q_EMIT changed();
    // Started last, once the callbacks and the state they use are in place.
    engine->start();
}

void RDPFrameStore::stop()
{
    // Set before the engine stops, so that its ended event does not run the session's callbacks.
    userStopped_ = true;
    if (statsTimer_) {
        statsTimer_->stop();
        statsTimer_->deleteLater();
        // Cleared so that frameArrived() creates a new timer in a later session.
        statsTimer_ = nullptr;
    }
    if (client_) client_->stop();
    client_.reset();
}

bool RDPFrameStore::shutdown(std::chrono::milliseconds bound)
{
    // Keeps the engine alive for the wait, since stop() drops the store's own reference. With no
    // engine the result is true.
    auto engine = client_;
    stop();
    return !engine || engine->waitUntilFinished(bound);
}

void RDPFrameStore::handleEngineEvent(const RDPEngineEvent& event)
{
    switch (event.state) {
    case RDPEngineState::connecting:
        setStatusText(tr("Connecting\u2026"));
        break;
    case RDPEngineState::connected:
        // Assigned directly rather than through setStatusText(), so the single signal below goes
        // out when the text and the flag are both set.
        statusText_ = tr("Connected");
        connected_ = true;
        Q_EMIT changed();
        if (onConnected) onConnected();
        // The client is tested again because onConnected may have called stop().
        if (sendNumLockOnConnect_ && client_) {
            // A press followed by a release; without the release the remote side would see the key
            // held down.
            client_->sendScancode(0x45, true, false);
            client_->sendScancode(0x45, false, false);
            log::write(log::Tag::rdp, QStringLiteral("Num Lock g\u00f6nderildi"));
        }
        startAfterLogin();
        break;
    case RDPEngineState::failed:
        statusText_ = event.message.isEmpty() ? tr("Connection failed") : event.message;
        hasFrame_ = false;
        Q_EMIT changed();
        if (onFailed) onFailed(statusText_);
        break;
    case RDPEngineState::ended:
        statusText_ = tr("Session closed");
        hasFrame_ = false;
        connected_ = false;
        Q_EMIT changed();
        // After stop() or shutdown() the status text is still updated, but no callback reports the
        // end.
        if (userStopped_) return;
        switch (event.reason) {
        case RDPEndReason::closedByUser:
            if (onClosedByUser) onClosedByUser();
            break;
        case RDPEndReason::endedByServer:
            if (onEndedByServer) onEndedByServer(event.message);
            break;
        case RDPEndReason::dropped:
            if (onDropped) onDropped();
            break;
        }
        break;
    }
}

void RDPFrameStore::frameArrived(int width, int height)
{
    if (width != remoteWidth_ || height != remoteHeight_)
        RDPDiagnostics::print(QStringLiteral("[RDP] GELEN KARE ") + RDPDiagnostics::size(width, height));
    // Views are notified for the first frame and for a size change, not for each frame; repainting
    // is driven by the sink instead.
    bool publish = width != remoteWidth_ || height != remoteHeight_;
    remoteWidth_ = width;
    remoteHeight_ = height;
    if (!hasFrame_) {
        hasFrame_ = true;
        publish = true;
    }
    if (RDPDiagnostics::statisticsOn()) {
        ++frameCounter_;
        statsRes_ = QStringLiteral("%1\u00d7%2").arg(width).arg(height);
        if (!statsTimer_) {
            statsTimer_ = new QTimer(this);
            statsTimer_->setInterval(1000);
            QObject::connect(statsTimer_, &QTimer::timeout, this, [this] {
                // The timer fires once a second, so the frames counted since the last tick are the
                // rate.
                statsFPS_ = frameCounter_;
                frameCounter_ = 0;
                Q_EMIT changed();
            });
            statsTimer_->start();
        }
    }
    if (publish) Q_EMIT changed();
}

RDPCursorImage RDPFrameStore::cursorImage(const RDPCursorData& data, quint32 desktopScale)
{
    // Four bytes per pixel: a 32x32 cursor needs 4096 bytes. Missing, empty or short data gives a
    // null image, which stands for the arrow.
    const qsizetype needed = qsizetype(data.width) * data.height * 4;
    if (data.rgba.isEmpty() || data.width == 0 || data.height == 0 || data.rgba.size() < needed) return {};
    QImage image(reinterpret_cast<const uchar*>(data.rgba.constData()), int(data.width), int(data.height),
        int(data.width * 4), QImage::Format_RGBA8888);
    RDPCursorImage cursor;
    // The image above only borrows the bytes of data, so a deep copy is needed for the cursor to
    // outlive them.
    cursor.image = image.copy();
    // At 150 percent the scale is 1.5, and a hot spot at pixel 12 moves to 8, matching the image's
    // device-independent size. Values below 100 count as 100.
    const double scale = std::max(1.0, desktopScale / 100.0);
    cursor.image.setDevicePixelRatio(scale);
    cursor.hotSpot = QPoint(int(data.hotX / scale), int(data.hotY / scale));
    return cursor;
}

void RDPFrameStore::handleCursor(const RDPCursorData& data)
{
    cursor_ = cursorImage(data, desktopScale_);
    if (cursorSink) cursorSink(cursor_);
}

void RDPFrameStore::requestResize(int width, int height)
{
    // Sizes of 200 or less in either direction are ignored, such as those of a view not yet laid
    // out or collapsed.
    if (width <= 200 || height <= 200) return;
    // Clears the lowest bit to make both sides even, so 1365 becomes 1364. The comparison comes
    // afterwards, so a change from 1364 to 1365 counts as a repeat and is not sent.
    width &= ~1;
    height &= ~1;
    const bool repeat = std::make_pair(width, height) == lastRequestedSize_;
    RDPDiagnostics::print(QStringLiteral("[RDP] requestResize ") + RDPDiagnostics::size(width, height)
        + (repeat ? QStringLiteral(" YINELEME, GONDERILMEDI") : QStringLiteral(" gonderiliyor")));
    if (repeat) return;
    lastRequestedSize_ = {width, height};
    if (client_) client_->requestResize(quint32(width), quint32(height));
}

void RDPFrameStore::startAfterLogin()
{
    // The flag limits the command to once per connect(), even if the engine reports connected
    // again.
    if (afterLoginCommand_.isEmpty() || afterLoginFired_) return;
    afterLoginFired_ = true;
    const RDPAfterLoginSequence sequence = RDPAfterLoginSequence::forCommand(afterLoginCommand_);
    // The command may hold secrets: only its length is logged.
    log::write(log::Tag::rdp, QStringLiteral("oturum sonras\u0131 komut: %1 karakter (%2 ms sonra)")
                                  .arg(afterLoginCommand_.size())
                                  .arg(afterLoginDelayMs_));
    QPointer<RDPFrameStore> self(this);
    // A negative delay is treated as zero. The keys go out in two steps, with 600 ms between them
    // for the dialog to open before the command is typed into it.
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(afterLoginDelayMs_, 0)), this, [self, sequence] {
        if (!self) return;
        self->sendKeys(sequence.runDialog);
        QTimer::singleShot(600, self, [self, sequence] {
            if (self) self->sendKeys(sequence.command);
        });
    });
}

void RDPFrameStore::sendKeys(const QList<RDPKeyEvent>& keys)
{
    // Tested at sending time, because the session may have been stopped while a timer was waiting.
    if (!client_) return;
    for (const RDPKeyEvent& key : keys) {
        if (const auto* scancode = std::get_if<RDPScancodeKey>(&key))
            client_->sendScancode(scancode->code, scancode->down, scancode->extended);
        else
            client_->sendUnicode(std::get<RDPUnicodeKey>(key).unit);
    }
}

} // namespace vorel

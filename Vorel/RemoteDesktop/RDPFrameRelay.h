#pragma once

#include <QImage>
#include <QObject>
#include <QRect>

#include <functional>
#include <mutex>

namespace vorel {

// The part of a frame store that the engine's threads touch: the frame
// sink, the copy of the last frame, and the way back to the store on the
// main thread. The engine holds it weakly and the store shares it, so a
// frame being delivered keeps it alive while the store goes away.
//
// Each frame is copied once, out of the engine's buffer into one of two
// images of the relay's own; that copy is both the one kept for replay and
// the one the sink gets. The sink may keep the image it was given (a shallow
// copy: the pixels are shared, not copied) and must never write to it; the
// relay writes only into an image nobody else holds, so a sink that keeps
// the last frame it got can draw it while the next one is being written.
class RDPFrameRelay {
public:
    // The frame is 32-bit BGRX in memory (QImage::Format_RGB32 on this
    // little-endian machine); its fourth byte is never read as alpha.
    using FrameSink = std::function<void(const QImage& frame)>;

    explicit RDPFrameRelay(QObject* receiver) : receiver_(receiver) {}

    // Engine thread: brings an image up to date with the engine's buffer
    // under the last-frame lock (copying only what changed since that image
    // was last written, when it can), then hands it to the sink outside any
    // lock. `changed` is what the engine drew since the previous frame; an
    // empty one means all of it. False when the frame was refused.
    bool deliver(const uchar* pixels, int width, int height, int stride, QRect changed = {});
    // Any thread: the last frame to the current sink. The last-frame lock
    // stays held while the sink draws, so a newer frame's copy waits.
    bool replay();
    void setSink(FrameSink sink);
    // Queues work for the receiver's thread; false once the receiver is gone.
    bool post(std::function<void()> work);
    // Called by the receiver as it goes away.
    void detachReceiver();
    // Geometry of the kept frame.
    std::pair<int, int> lastSize();

private:
    std::mutex receiverLock_;
    QObject* receiver_;
    std::mutex sinkLock_;
    FrameSink sink_;
    std::mutex lastLock_;
    // Two images, so that the one a sink still holds is never written;
    // `last_` indexes the newest, -1 before the first frame.
    QImage images_[2];
    // What the engine drew since each image was last written.
    QRect stale_[2];
    int last_ = -1;
};

} // namespace vorel

#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

namespace vorel {

// The part of a frame store that the engine's threads touch: the frame
// sink, the copy of the last frame, and the way back to the store on the
// main thread. The engine holds it weakly and the store shares it, so a
// frame being delivered keeps it alive while the store goes away.
class RDPFrameRelay {
public:
    using FrameSink = std::function<void(const uchar* pixels, int width, int height, int stride)>;

    explicit RDPFrameRelay(QObject* receiver) : receiver_(receiver) {}

    // Engine thread: hands the frame to the sink outside any lock, then
    // keeps a copy of it under the last-frame lock.
    void deliver(const uchar* pixels, int width, int height, int stride);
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
    std::vector<uchar> lastBuffer_;
    int lastW_ = 0;
    int lastH_ = 0;
    int lastStride_ = 0;
};

} // namespace vorel

/*
 * Copies frames from the engine's buffer into two alternating images, passes the newest to the
 * sink, and queues work for the receiver. deliver() fills the image that is not the newest, and
 * replay() sends the newest again. Three locks separately guard the images, the sink and the
 * receiver.
 */
#include "RemoteDesktop/RDPFrameRelay.h"

#include "Core/QueuedCall.h"

#include <cstring>

namespace vorel {

namespace {

// Copies one rectangle of the engine's buffer into the same place of the image.
void copyRect(QImage& target, const uchar* pixels, int stride, const QRect& area)
{
    const size_t rowBytes = size_t(area.width()) * 4;
    const size_t toStride = size_t(target.bytesPerLine());
    uchar* to = target.bits() + size_t(area.top()) * toStride + size_t(area.left()) * 4;
    const uchar* from = pixels + size_t(area.top()) * size_t(stride) + size_t(area.left()) * 4;
    // One block copy is valid only when the rectangle spans full rows and neither buffer pads
    // them; otherwise bytes outside the rectangle would be copied as well.
    if (toStride == rowBytes && size_t(stride) == rowBytes) {
        std::memcpy(to, from, rowBytes * size_t(area.height()));
        return;
    }
    for (int y = 0; y < area.height(); ++y) std::memcpy(to + size_t(y) * toStride, from + size_t(y) * size_t(stride), rowBytes);
}

} // namespace

bool RDPFrameRelay::deliver(const uchar* pixels, int width, int height, int stride, QRect changed)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return false;
    const QRect whole(0, 0, width, height);
    // A rectangle partly outside is clipped; one wholly outside becomes empty and the frame is
    // refused.
    changed = changed.isEmpty() ? whole : changed.intersected(whole);
    if (changed.isEmpty()) return false;
    QImage frame;
    {
        std::lock_guard lock(lastLock_);
        // Starting from -1, the frames go to images 0, 1, 0 and so on.
        const int next = last_ == 0 ? 1 : 0;
        QImage& target = images_[next];
        // A sink still holding this image keeps its pixels; ours are new.
        if (target.width() != width || target.height() != height || !target.isDetached()) {
            target = QImage(width, height, QImage::Format_RGB32);
            // A new image has no earlier pixels, so the whole frame has to be copied into it.
            stale_[next] = whole;
        }
        if (target.isNull()) return false;
        // This image missed the previous frame: if that one changed A and this one changes B, the
        // rectangle enclosing both is copied.
        copyRect(target, pixels, stride, stale_[next] | changed);
        stale_[next] = QRect();
        stale_[1 - next] |= changed;
        last_ = next;
        frame = target;
    }
    FrameSink sink;
    {
        std::lock_guard lock(sinkLock_);
        sink = sink_;
    }
    // The sink runs from a copy with no lock held, so setSink() need not wait for it to finish
    // drawing.
    if (sink) sink(frame);
    return true;
}

bool RDPFrameRelay::replay()
{
    std::lock_guard last(lastLock_);
    if (last_ < 0) return false;
    FrameSink sink;
    {
        std::lock_guard lock(sinkLock_);
        sink = sink_;
    }
    if (!sink) return false;
    const QImage frame = images_[last_];
    // The last-frame lock is not recursive, so the sink must not call deliver(), replay() or
    // lastSize() from here.
    sink(frame);
    return true;
}

void RDPFrameRelay::setSink(FrameSink sink)
{
    std::lock_guard lock(sinkLock_);
    sink_ = std::move(sink);
}

bool RDPFrameRelay::post(std::function<void()> work)
{
    // The lock is held while queueing, so detachReceiver() cannot return while a post is still
    // using the receiver.
    std::lock_guard lock(receiverLock_);
    if (!receiver_) return false;
    queueOnMainThread(receiver_, std::move(work));
    return true;
}

void RDPFrameRelay::detachReceiver()
{
    std::lock_guard lock(receiverLock_);
    receiver_ = nullptr;
}

std::pair<int, int> RDPFrameRelay::lastSize()
{
    std::lock_guard lock(lastLock_);
    if (last_ < 0) return {0, 0};
    return {images_[last_].width(), images_[last_].height()};
}

} // namespace vorel

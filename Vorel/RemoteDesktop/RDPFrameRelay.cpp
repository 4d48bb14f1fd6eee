#include "RemoteDesktop/RDPFrameRelay.h"

#include <cstring>

namespace vorel {

void RDPFrameRelay::deliver(const uchar* pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return;
    FrameSink sink;
    {
        std::lock_guard lock(sinkLock_);
        sink = sink_;
    }
    if (sink) sink(pixels, width, height, stride);
    std::lock_guard lock(lastLock_);
    const size_t bytes = size_t(stride) * size_t(height);
    if (lastBuffer_.size() < bytes) lastBuffer_.resize(bytes);
    std::memcpy(lastBuffer_.data(), pixels, bytes);
    lastW_ = width;
    lastH_ = height;
    lastStride_ = stride;
}

bool RDPFrameRelay::replay()
{
    std::lock_guard last(lastLock_);
    if (lastBuffer_.empty() || lastW_ <= 0 || lastH_ <= 0) return false;
    FrameSink sink;
    {
        std::lock_guard lock(sinkLock_);
        sink = sink_;
    }
    if (!sink) return false;
    sink(lastBuffer_.data(), lastW_, lastH_, lastStride_);
    return true;
}

void RDPFrameRelay::setSink(FrameSink sink)
{
    std::lock_guard lock(sinkLock_);
    sink_ = std::move(sink);
}

bool RDPFrameRelay::post(std::function<void()> work)
{
    std::lock_guard lock(receiverLock_);
    if (!receiver_) return false;
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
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
    return {lastW_, lastH_};
}

} // namespace vorel

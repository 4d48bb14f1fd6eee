#pragma once

#include "Core/QueuedCall.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

namespace vorel {

// Asks a widget, from any thread, to repaint on the main thread. Requests
// made while one is still queued are folded into it, so a flood of frames
// queues at most one repaint. The widget detaches as it goes away; later
// requests do nothing.
class RDPRepaintRequest {
public:
    explicit RDPRepaintRequest(QWidget* widget) : widget_(widget) {}

    void request()
    {
        if (pending_->exchange(true)) return;
        std::lock_guard lock(lock_);
        if (!widget_) return;
        QWidget* widget = widget_;
        queueOnMainThread(widget, [widget, pending = pending_] {
            pending->store(false);
            widget->update();
        });
    }

    void detach()
    {
        std::lock_guard lock(lock_);
        widget_ = nullptr;
    }

private:
    std::mutex lock_;
    QWidget* widget_;
    std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace vorel

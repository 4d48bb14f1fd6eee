#pragma once

#include "Core/ThreadHandOff.h"

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

namespace vorel {

namespace detail {

// A call handed to the main thread, posted as an event of our own rather than
// through QMetaObject::invokeMethod: the hand-off is announced to the thread
// sanitizer (Core/ThreadHandOff.h) once the event is wholly built, which Qt's
// own call event, built after our code has run, does not allow.
class QueuedCallEvent : public QEvent {
public:
    explicit QueuedCallEvent(QObject* context);
    QueuedCallEvent(const QueuedCallEvent&) = delete;
    QueuedCallEvent& operator=(const QueuedCallEvent&) = delete;
    ~QueuedCallEvent() override = default;

    static QEvent::Type kind();

    // On the main thread: runs the call unless its context is gone.
    void deliver();

private:
    virtual void run() = 0;

    QPointer<QObject> m_context;
};

template <typename Work>
class QueuedWork final : public QueuedCallEvent {
public:
    QueuedWork(QObject* context, Work work) : QueuedCallEvent(context), m_work(std::move(work)) {}
    // Destroyed on the main thread after delivery, or wherever Qt drops an
    // undelivered event: either way after the sender's announcement.
    ~QueuedWork() override { acceptHandOff(this); }

private:
    void run() override { m_work(); }

    Work m_work;
};

void postToMainThread(std::unique_ptr<QueuedCallEvent> call);

} // namespace detail

// Runs work on the main thread through its event loop, unless context (an
// object of the main thread) is gone by then. Safe to call from any thread;
// calls from one thread run in the order they were made. Work may be
// move-only: it is destroyed on the main thread.
template <typename Work>
void queueOnMainThread(QObject* context, Work work)
{
    detail::postToMainThread(std::make_unique<detail::QueuedWork<Work>>(context, std::move(work)));
}

} // namespace vorel

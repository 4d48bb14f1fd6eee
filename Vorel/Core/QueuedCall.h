#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vorel {

namespace detail {

// Qt hands a queued call to the receiver's thread through its event queue,
// whose lock is futex-based inside Qt and so invisible to ThreadSanitizer.
// Under that sanitizer the hand-off is announced by hand: one clock stands for
// the queue lock, released by the sender once the call is fully built and
// acquired by the receiver before it touches the call. Elsewhere this is empty.
inline char queuedCallClock = 0;

inline void queuedCallSent()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&queuedCallClock);
#endif
}

inline void queuedCallReceived()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&queuedCallClock);
#endif
}

// The call as Qt stores it. Qt moves it into its own call object last, after
// that object's other fields, so releasing in the move leaves nothing of the
// sender's unordered; the receiver acquires before running or destroying it
// (a call Qt drops because the receiver is gone is only destroyed).
template <typename Work>
class QueuedCall {
public:
    explicit QueuedCall(Work work) : m_work(std::move(work)) {}
    QueuedCall(QueuedCall&& other) noexcept : m_work(std::move(other.m_work)) { queuedCallSent(); }
    QueuedCall(const QueuedCall&) = delete;
    QueuedCall& operator=(const QueuedCall&) = delete;
    QueuedCall& operator=(QueuedCall&&) = delete;
    ~QueuedCall() { queuedCallReceived(); }

    void operator()()
    {
        queuedCallReceived();
        m_work();
    }

private:
    Work m_work;
};

} // namespace detail

// Runs work on the thread of receiver through its event loop, as a queued
// QMetaObject::invokeMethod does, for calls made from another thread.
template <typename Work>
void queueOnThreadOf(QObject* receiver, Work work)
{
    QMetaObject::invokeMethod(receiver, detail::QueuedCall<Work>(std::move(work)), Qt::QueuedConnection);
}

} // namespace vorel

/*
 * Joins two threads over one reply: a connection thread blocks in wait() while the main thread
 * works towards finish(). Every change of m_state happens under the mutex of the shared
 * BridgeWaits, and finish() notifies through it. A reply goes from waiting, by way of deciding if
 * decide() was called, to done or ended, and neither of these last two is left again.
 */
#include "BrowserBridge/PendingReply.h"

#include "Core/MainThread.h"

namespace vorel {

PendingReply::PendingReply(std::shared_ptr<BridgeWaits> waits, QJsonObject defaultReply)
    : m_waits(std::move(waits))
    , m_defaultReply(defaultReply)
    , m_reply(std::move(defaultReply))
{
}

bool PendingReply::decide()
{
    const std::lock_guard lock(m_waits->mutex());
    if (m_state != State::waiting) return false;
    m_state = State::deciding;
    return true;
}

void PendingReply::finish(QJsonObject reply)
{
    {
        const std::lock_guard lock(m_waits->mutex());
        // A second finish() finds the state done and leaves the first reply as it was.
        if (m_state != State::waiting && m_state != State::deciding) return;
        m_reply = std::move(reply);
        m_state = State::done;
        m_withdraw = nullptr;
    }
    m_waits->notify();
}

void PendingReply::refuse()
{
    finish(m_defaultReply);
}

void PendingReply::setWithdraw(std::function<void()> withdraw)
{
    {
        const std::lock_guard lock(m_waits->mutex());
        if (m_state != State::ended) {
            m_withdraw = std::move(withdraw);
            return;
        }
    }
    // Runs after the lock is released, so the call may come back into this object without blocking
    // on its own mutex.
    if (withdraw) withdraw();
}

bool PendingReply::stillWaiting()
{
    const std::lock_guard lock(m_waits->mutex());
    return m_state == State::waiting;
}

std::optional<QJsonObject> PendingReply::wait(std::optional<BridgeWaits::Clock::time_point> deadline,
                                              const QJsonObject& timeoutReply)
{
    std::unique_lock lock(m_waits->mutex());
    const auto done = [this] { return m_state == State::done; };
    if (m_waits->wait(lock, done, deadline)) return m_reply;
    if (m_state == State::deciding) {
        // The user answered in time; the work it started finishes before the
        // reply, unless the server is going away.
        if (m_waits->wait(lock, done)) return m_reply;
    }
    const bool stopping = m_waits->stopping();
    const bool answered = m_state == State::deciding;
    // Set under the same lock as the checks above, so a later decide() or finish() sees that the
    // wait is over.
    m_state = State::ended;
    std::function<void()> withdraw = std::move(m_withdraw);
    lock.unlock();
    if (withdraw) runOnMainThread(std::move(withdraw));
    if (!deadline && stopping) return std::nullopt;
    if (stopping || answered) return m_defaultReply;
    return timeoutReply;
}

} // namespace vorel

#pragma once

#include "BrowserBridge/BridgeWaits.h"

#include <QJsonObject>

#include <functional>
#include <memory>

namespace vorel {

// The reply a connection thread waits for while the main thread works on it,
// possibly behind a consent prompt. The end of the wait and the user's answer
// are one decision, taken under the waits' lock: once the wait has ended, a
// late answer changes nothing and the prompt is withdrawn; once the answer has
// been taken, the wait goes on until its work is done.
class PendingReply {
public:
    PendingReply(std::shared_ptr<BridgeWaits> waits, QJsonObject defaultReply);

    // Main thread. True when the answer may still be acted on; the reply then
    // belongs to this caller, who must finish() it.
    bool decide();
    // Main thread: the reply, when no wait ended before. Without decide() it
    // only applies while the request still waits.
    void finish(QJsonObject reply);
    // Main thread: finishes with the default reply (a refusal).
    void refuse();
    // Main thread: how to take the prompt away should the wait end first.
    // When the wait already ended, withdraws at once.
    void setWithdraw(std::function<void()> withdraw);
    bool stillWaiting();

    // Connection thread. The reply; or, when the deadline passes or the server
    // stops before an answer was taken, timeoutReply or the default reply (a
    // server that stops refuses). Nothing when the server stopped while a
    // request without a deadline waited for the main thread.
    std::optional<QJsonObject> wait(std::optional<BridgeWaits::Clock::time_point> deadline,
                                    const QJsonObject& timeoutReply);

private:
    enum class State { waiting, deciding, done, ended };

    std::shared_ptr<BridgeWaits> m_waits;
    QJsonObject m_defaultReply;
    QJsonObject m_reply;
    State m_state = State::waiting;
    std::function<void()> m_withdraw;
};

} // namespace vorel

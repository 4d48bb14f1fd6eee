/*
 * Keeps two process-wide callbacks behind one mutex, one that asks for a password and one that
 * withdraws questions. Callers copy a callback under the lock and run it after unlocking, so a
 * handler may itself use these functions without deadlock.
 */
#include "SSH/PasswordQuestions.h"

#include <mutex>
#include <utility>

namespace vorel {

namespace {

// Built on first use, so it is ready even if another file's static initializer calls in early.
std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

InteractivePasswordHandler& handlerSlot()
{
    static InteractivePasswordHandler handler;
    return handler;
}

PasswordWithdrawalHandler& withdrawalSlot()
{
    static PasswordWithdrawalHandler handler;
    return handler;
}

} // namespace

InteractivePasswordHandler interactivePasswordHandler()
{
    std::lock_guard lock(handlerMutex());
    return handlerSlot();
}

void setInteractivePasswordHandler(InteractivePasswordHandler handler)
{
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

void setPasswordWithdrawalHandler(PasswordWithdrawalHandler handler)
{
    std::lock_guard lock(handlerMutex());
    withdrawalSlot() = std::move(handler);
}

void askInteractivePassword(const QString& username, const QString& host, quint64 attemptToken,
    std::function<void(std::optional<std::string>)> answer)
{
    const InteractivePasswordHandler ask = interactivePasswordHandler();
    if (!ask) {
        // Here the answer runs on the calling thread, before this function returns.
        answer(std::nullopt);
        return;
    }
    ask(username, host, attemptToken, [answer = std::move(answer)](std::optional<QString> password) {
        // An empty typed password stays a value and is not turned into none.
        answer(password ? std::optional<std::string>(password->toStdString()) : std::nullopt);
    });
}

void withdrawInteractivePassword(quint64 attemptToken)
{
    PasswordWithdrawalHandler withdraw;
    {
        std::lock_guard lock(handlerMutex());
        withdraw = withdrawalSlot();
    }
    if (withdraw) withdraw(attemptToken);
}

} // namespace vorel

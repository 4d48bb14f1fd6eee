#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

namespace vorel {

// The one registry of password questions: the SSH service, the file
// manager's connections and the sessions ask through it, and the central
// state installs the queue that shows them.

// The answer to a password question: the typed text, or none when the user
// cancelled or the question was withdrawn.
using PasswordCompletion = std::function<void(std::optional<QString> password)>;
// Asks the user for a password on behalf of one connection attempt. May be
// called from any thread; returns at once. The completion runs exactly once,
// on the main thread.
using InteractivePasswordHandler = std::function<void(const QString& username, const QString& host,
    quint64 attemptToken, PasswordCompletion completion)>;

// The process-wide slot the SSH and SFTP code ask through; empty until the
// central state exists. Safe from any thread.
InteractivePasswordHandler interactivePasswordHandler();
void setInteractivePasswordHandler(InteractivePasswordHandler handler);
// Asks through the process-wide handler on behalf of the SSH code, whose
// answers are UTF-8 byte strings; answered none when no handler is installed.
void askInteractivePassword(const QString& username, const QString& host, quint64 attemptToken,
    std::function<void(std::optional<std::string>)> answer);
// Withdraws every question of the attempt, pending or still on its way: each
// is answered none and leaves the queue. Safe from any thread.
void withdrawInteractivePassword(quint64 attemptToken);
// What withdrawing does; installed with the handler by the central state.
using PasswordWithdrawalHandler = std::function<void(quint64 attemptToken)>;
void setPasswordWithdrawalHandler(PasswordWithdrawalHandler handler);

} // namespace vorel

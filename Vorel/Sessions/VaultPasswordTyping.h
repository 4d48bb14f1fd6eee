#pragma once

#include "Vault/VaultItem.h"
#include "Vault/VaultRevealResult.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vorel {

class TerminalSession;
class VaultStore;

// Typing a vault entry's password into the session a menu was opened for.
// The session is held weakly while the user authenticates: when its tab has
// closed, or it has begun another connection, by the time the secret comes,
// nothing is typed.
namespace VaultPasswordTyping {

// "type “name” into the terminal".
QString reason(const VaultItem& item);

// Reveals the entry (grace period allowed) and types the secret, and one line
// feed when pressReturn, into the session. `done` gets the reveal's result and
// whether the secret was typed; it is not called once `context` is gone.
void type(VaultStore& vault, const VaultItem& item, const std::shared_ptr<TerminalSession>& session,
          QObject* context, std::function<void(const VaultRevealResult& result, bool typed)> done = {},
          bool pressReturn = true);

} // namespace VaultPasswordTyping

} // namespace vorel

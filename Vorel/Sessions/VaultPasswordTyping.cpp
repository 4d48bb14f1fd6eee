/*
 * Reveals a vault secret asynchronously and types it only if the session captured at the request
 * still exists and is on the same connection. The result then goes to the callback, whether or not
 * anything was typed.
 */
#include "Sessions/VaultPasswordTyping.h"

#include "Sessions/TerminalSession.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace vorel {

QString VaultPasswordTyping::reason(const VaultItem& item)
{
    return QCoreApplication::translate("Vault", "type “%1” into the terminal").arg(item.name);
}

void VaultPasswordTyping::type(VaultStore& vault, const VaultItem& item,
                               const std::shared_ptr<TerminalSession>& session, QObject* context,
                               std::function<void(const VaultRevealResult&, bool)> done, bool pressReturn)
{
    std::weak_ptr<TerminalSession> target = session;
    // Compared again when the secret arrives, since a session that reconnected meanwhile is still
    // alive and the weak pointer alone would accept it.
    const quint64 generation = session ? session->connectionGeneration() : 0;
    QPointer<QObject> guard(context);
    // A null guard could mean either no context given or a context since destroyed; this flag
    // tells them apart, so a caller without a context still gets its callback.
    const bool hasContext = context != nullptr;
    // The store outlives the menu, which closes while the user authenticates.
    vault.revealSecret(item, reason(item), true, &vault,
                       [target, generation, guard, hasContext, pressReturn, done = std::move(done)](const VaultRevealResult& result) {
                           bool typed = false;
                           if (result.hasSecret()) {
                               const std::shared_ptr<TerminalSession> live = target.lock();
                               if (live && live->connectionGeneration() == generation) {
                                   live->typeVaultSecret(result.secret, pressReturn);
                                   typed = true;
                               }
                           }
                           if (done && (!hasContext || guard)) done(result, typed);
                       });
}

} // namespace vorel

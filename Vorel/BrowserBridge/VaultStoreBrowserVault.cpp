/*
 * Carries the bridge's vault operations over to a VaultStore and reduces the store's results to a
 * flag, an optional value or a list. Without a store, lists come back empty and callbacks receive
 * a failure before the method returns, so callers must be ready for an immediate answer. A secret
 * can be had in two ways: through the store's reveal, which takes a reason and can be withdrawn,
 * or directly from the keyring.
 */
#include "BrowserBridge/VaultStoreBrowserVault.h"

#include "Core/KeyringWorker.h"
#include "Vault/SecretClipboard.h"
#include "Vault/TOTP.h"
#include "Vault/VaultStore.h"

#include <QDateTime>

#include <memory>

namespace vorel {

VaultStoreBrowserVault::VaultStoreBrowserVault(VaultStore* store) : m_store(store) {}

QList<VaultItem> VaultStoreBrowserVault::items() const
{
    return m_store ? m_store->items() : QList<VaultItem>();
}

// Returns a function that withdraws the request. For an unknown id, done has already run and the
// returned function is empty, so it must be tested before it is called.
std::function<void()> VaultStoreBrowserVault::revealSecret(const QUuid& id, const QString& reason, bool allowGrace,
                                                           SecretDone done)
{
    const std::optional<VaultItem> item = m_store ? m_store->item(id) : std::nullopt;
    if (!item) {
        done(std::nullopt);
        return {};
    }
    // The answer is tied to this guard: withdrawing the request deletes it, and the store then drops the answer.
    auto* guard = new QObject(m_store);
    // Weak because the guard goes away after an answer, or together with the store that is its
    // parent; a late withdrawal then does nothing.
    QPointer<QObject> weak = guard;
    m_store->revealSecret(*item, reason, allowGrace, guard, [done, guard](const VaultRevealResult& result) {
        // Deleted later rather than at once, because the callback tied to this guard is still
        // running.
        guard->deleteLater();
        done(result.hasSecret() ? std::optional<QString>(result.secret) : std::nullopt);
    });
    return [weak] {
        if (weak) weak->deleteLater();
    };
}

void VaultStoreBrowserVault::readSecret(const QUuid& id, SecretDone done)
{
    if (!m_store) {
        done(std::nullopt);
        return;
    }
    // Straight from the keyring on its worker: no authentication, no unlock prompt, and the entry is not marked
    // as used (the caller does that when the secret is really handed out).
    m_store->keyring().read(m_store->secretAccount(id), m_store, [done](const KeyringReadReply& reply) {
        done(reply.read.text());
    });
}

void VaultStoreBrowserVault::upsert(const VaultItem& item, const QString& secret, bool keepDate, Done done)
{
    if (!m_store) {
        done(false);
        return;
    }
    m_store->upsert(item, secret, keepDate, m_store, [done](const VaultWriteResult& result) { done(result.done); });
}

void VaultStoreBrowserVault::setTOTPIfValid(const QString& text, const QUuid& id, Done done)
{
    // Tested as sent: a link that asks for codes of another kind gives none.
    const QString seed = TOTP::secret(text);
    // The code is computed for the current time only as a test and then thrown away; without one,
    // nothing is stored.
    if (!m_store || seed.isEmpty() || !TOTP::code(text, QDateTime::currentDateTimeUtc())) {
        done(false);
        return;
    }
    const bool known = m_store->setTOTP(seed, id, m_store, [done](const VaultWriteResult& result) { done(result.done); });
    // Reports the failure here when setTOTP returns false, because createStep sends its reply only
    // once done has been called.
    if (!known) done(false);
}

void VaultStoreBrowserVault::remove(const QUuid& id, Done done)
{
    if (!m_store) {
        done(false);
        return;
    }
    // A deletion that is not complete counts as a failure, which deleteStep reports as
    // "not-allowed".
    m_store->deleteItem(id, m_store, [done](const VaultDeleteReport& report) { done(report.allDeleted()); });
}

void VaultStoreBrowserVault::pushHistory(const QString& previousSecret, const QUuid& id, Done done)
{
    if (!m_store) {
        done(false);
        return;
    }
    m_store->pushHistory(previousSecret, id, m_store, [done](const VaultWriteResult& result) { done(result.done); });
}

void VaultStoreBrowserVault::markUsed(const QUuid& id)
{
    if (m_store) m_store->markUsed(id);
}

void VaultStoreBrowserVault::currentTOTP(const QUuid& id, std::function<void(std::optional<BrowserTOTP>)> done)
{
    if (!m_store) {
        done(std::nullopt);
        return;
    }
    m_store->currentTOTP(id, m_store, [done](std::optional<TOTP::Code> code) {
        if (!code) return done(std::nullopt);
        done(BrowserTOTP{code->digits, code->secondsRemaining, code->period});
    });
}

QStringList VaultStoreBrowserVault::allGroups() const
{
    return m_store ? m_store->groupPaths() : QStringList();
}

void VaultStoreBrowserVault::copySecretWithTimeout(const QString& secret)
{
    if (m_store) m_store->clipboard().copySecretWithTimeout(secret);
}

} // namespace vorel

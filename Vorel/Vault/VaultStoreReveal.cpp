// Using a secret the user asked for: device-owner authentication with its
// grace period, then the secret, read with the keyring's own unlock prompt
// when the keyring is locked.
#include "Vault/VaultStore.h"

#include "Core/KeyringWorker.h"
#include "Core/QueuedCall.h"
#include "Core/SecretServiceKeychain.h"
#include "Settings/AppSettings.h"
#include "Vault/AuthGrace.h"
#include "Vault/SecretClipboard.h"
#include "Vault/VaultAuthenticator.h"
#include "Vault/VaultReply.h"

#include <QCoreApplication>

namespace vorel {

namespace {

// Carries the read and the lock state back from the worker thread in one value, because failedRead
// needs both to pick its sentence.
struct InteractiveRead {
    KeychainRead read;
    bool stillLocked = false;
};

QString quotedForReveal(const QString& name)
{
    return QStringLiteral("“%1”").arg(name);
}

// The order of the tests matters: a secret that was not found is reported as missing even if
// stillLocked is set, and only then does the lock explain the failure. Every other status ends in
// the general sentence.
VaultRevealResult failedRead(const InteractiveRead& answer, const QString& name)
{
    if (answer.read.status == KeychainRead::Status::notFound)
        return VaultRevealResult::error(
            QCoreApplication::translate("Vault", "The keyring holds no secret for %1.").arg(quotedForReveal(name)));
    if (answer.stillLocked)
        return VaultRevealResult::error(
            QCoreApplication::translate("Vault", "The keyring is locked, so the secret of %1 could not be read.")
                .arg(quotedForReveal(name)));
    return VaultRevealResult::error(
        QCoreApplication::translate("Vault", "The keyring could not read the secret of %1.").arg(quotedForReveal(name)));
}

} // namespace

// Chains authenticate and readForReveal, so the keyring is not asked before the user has been
// accepted. The item is captured by value, since the prompt can outlast the reference the caller
// passed in.
void VaultStore::revealSecret(const VaultItem& item, const QString& reason, bool allowGrace, QObject* context,
                              std::function<void(const VaultRevealResult&)> done)
{
    VaultReply<VaultRevealResult> reply(context, std::move(done));
    authenticate(reason, allowGrace, context, [this, item, reply](bool authenticated) {
        if (!authenticated) {
            reply(VaultRevealResult::cancel());
            return;
        }
        readForReveal(item, this, [reply](const VaultRevealResult& result) { reply(result); });
    });
}

// Answers true from the grace period or from a successful prompt. Refusal, a missing authenticator
// and an unavailable one all give false, which revealSecret turns into a cancel and not an error.
void VaultStore::authenticate(const QString& reason, bool allowGrace, QObject* context, std::function<void(bool)> done)
{
    VaultReply<bool> reply(context, [done = std::move(done)](const bool& authenticated) { done(authenticated); });
    // Moving the stamp makes the period slide: it counts from the latest use, not from the last
    // prompt. With allowGrace false the stamp is not consulted and the user is asked again.
    if (allowGrace && authGraceAllows(AppSettings::vaultAuthGrace(), m_lastAuthAt, now())) {
        m_lastAuthAt = now();
        reply.later(this, true);
        return;
    }
    if (!m_authenticator) {
        reply.later(this, false);
        return;
    }
    // The question lives while both its asker and this store do: the prompt
    // is withdrawn when either goes, and its answer is dropped.
    auto* question = new QObject(this);
    // The question is also the receiver of this connection, so the connection goes with it. If the
    // question is deleted first, a later end of the context cannot delete it a second time.
    if (context) connect(context, &QObject::destroyed, question, [question] { delete question; });
    m_authenticator->authenticate(reason, question, [this, reply, question](VaultAuthenticator::Answer answer) {
        // Deletion waits for the event loop because this callback may still be running on behalf
        // of the question.
        question->deleteLater();
        switch (answer) {
        case VaultAuthenticator::Answer::authenticated:
            m_lastAuthAt = now();
            reply(true);
            return;
        case VaultAuthenticator::Answer::refused: reply(false); return;
        case VaultAuthenticator::Answer::unavailable:
            // The false answer is sent from the callback of the notice, so the caller hears
            // nothing until that has been called.
            if (m_authenticator)
                m_authenticator->showCannotUnlock(this, [reply] { reply(false); });
            else
                reply(false);
            return;
        }
    });
}

// Does no authentication of its own: whoever calls it must have had a yes from authenticate first,
// as revealSecret does.
void VaultStore::readForReveal(const VaultItem& item, QObject* context,
                               std::function<void(const VaultRevealResult&)> done)
{
    VaultReply<VaultRevealResult> reply(context, std::move(done));
    // Copied into a local so that the worker's lambda captures the pointer itself and does not
    // reach through this store from the other thread.
    KeyringWorker* receiver = m_keyring;
    const QString account = item.secretAccount();
    // The prompt may stay up for as long as the user likes: the worker's
    // deadline stands still meanwhile, so it is told from the worker thread.
    m_keyring->perform<InteractiveRead>(
        [account, receiver](const SecretServiceKeychain& keychain) {
            InteractiveRead answer;
            answer.read = keychain.readUnlocking(
                account,
                [receiver](bool shown) {
                    queueOnMainThread(receiver, [receiver, shown] { receiver->setUnlockPromptShown(shown); });
                },
                &answer.stillLocked);
            return answer;
        },
        this,
        [this, item, reply](std::optional<InteractiveRead> answer) {
            // An empty optional means that the worker gave no answer at all, which is different
            // from a read that came back with a failure.
            if (!answer) {
                reply(VaultRevealResult::error(KeyringWorker::noAnswerSentence()));
                return;
            }
            if (!answer->read.found()) {
                reply(failedRead(*answer, item.name));
                return;
            }
            // Marked once the caller has had the secret, as every use is.
            const QUuid id = item.id;
            // Only the id is captured, and the timer is bound to the store, so nothing is marked
            // if the store is gone by the next turn of the event loop.
            QTimer::singleShot(0, this, [this, id] { markUsed(id); });
            reply(VaultRevealResult::withSecret(answer->read.value));
        });
}

// Passes the store, not the caller's context, to revealSecret, so the prompt is not withdrawn when
// the caller goes away. The caller's context only governs the final reply.
void VaultStore::copySecret(const VaultItem& item, QObject* context, std::function<void(const VaultRevealResult&)> done)
{
    const QString reason = QCoreApplication::translate("Vault", "copy “%1” from the vault").arg(item.name);
    VaultReply<VaultRevealResult> reply(context, std::move(done));
    revealSecret(item, reason, true, this, [this, reply](const VaultRevealResult& result) {
        // A cancel or an error leaves the clipboard alone. The copy comes before the reply, so a
        // caller told of success can already rely on it.
        if (result.hasSecret()) m_clipboard->copySecretWithTimeout(result.secret);
        reply(result);
    });
}

} // namespace vorel

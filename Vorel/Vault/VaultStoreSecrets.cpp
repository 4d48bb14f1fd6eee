// The keyring side of the vault store that needs no authentication: the
// prompt-free read of linked secrets, one-time codes and the secret history.
#include "Vault/VaultStore.h"

#include "Core/KeyringWorker.h"
#include "Core/QueuedCall.h"
#include "Core/SecretServiceKeychain.h"
#include "Vault/VaultReply.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace vorel {

namespace {

// Callers here hold only an id, while the account names come from methods of VaultItem. The bare
// item is there to ask for those names and is never stored.
VaultItem withId(const QUuid& id)
{
    VaultItem item;
    item.id = id;
    return item;
}

// Missing or undecodable history reads as empty.
QList<VaultHistoryEntry> decodedHistory(const KeychainRead& read)
{
    // A failed read also ends here as an empty list, so callers that must tell "none" from "out of
    // reach" have to test failed() first, as history and pushHistory do.
    if (!read.found()) return {};
    try {
        const QJsonDocument document = json::parse(read.value.toUtf8());
        if (!document.isArray()) return {};
        return decodeVaultHistory(document.array());
    } catch (const JsonDecodeError&) {
        return {};
    }
}

// The number of replaced secrets kept for each entry, counted after the new one has been added.
constexpr qsizetype historyLength = 5;

} // namespace

// Returns the read directly instead of through a callback. Only a secret that was found counts as
// a use, so a missing or failed one leaves the entry's stamp as it was.
KeychainRead VaultStore::readSecret(const QUuid& itemId)
{
    KeychainRead result = keychainRead(secretAccount(itemId));
    if (result.found()) noteSecretUsed(itemId);
    return result;
}

QString VaultStore::secretAccount(const QUuid& itemId) const
{
    return withId(itemId).secretAccount();
}

// Hands the marking to the main thread, so readSecret does not have to run there. The mark may
// therefore be made after readSecret has returned.
void VaultStore::noteSecretUsed(const QUuid& itemId)
{
    queueOnMainThread(this, [this, itemId] { markUsed(itemId); });
}

// An empty answer covers a missing seed, a failed read and a seed that yields no code; the caller
// cannot tell them apart.
void VaultStore::currentTOTP(const QUuid& itemId, QObject* context,
                             std::function<void(std::optional<TOTP::Code>)> done)
{
    VaultReply<std::optional<TOTP::Code>> reply(context, [done = std::move(done)](const std::optional<TOTP::Code>& code) {
        done(code);
    });
    m_keyring->read(withId(itemId).totpAccount(), this, [this, reply](const KeyringReadReply& answer) {
        if (!answer.read.found()) {
            reply(std::nullopt);
            return;
        }
        // The time is taken when the seed arrives, not when the code was asked for, so a slow
        // keyring does not lead to a code from an earlier period.
        reply(TOTP::code(answer.read.value, now(), 6, 30));
    });
}

// An empty optional means the history could not be read, while an empty list means there is none
// to show.
void VaultStore::history(const QUuid& itemId, QObject* context,
                         std::function<void(std::optional<QList<VaultHistoryEntry>>)> done)
{
    using History = std::optional<QList<VaultHistoryEntry>>;
    VaultReply<History> reply(context, [done = std::move(done)](const History& history) { done(history); });
    m_keyring->read(withId(itemId).historyAccount(), this, [reply](const KeyringReadReply& answer) {
        if (answer.timedOut || answer.read.failed()) {
            reply(std::nullopt);
            return;
        }
        reply(decodedHistory(answer.read));
    });
}

void VaultStore::pushHistory(const QString& previousSecret, const QUuid& itemId, QObject* context,
                             std::function<void(const VaultWriteResult&)> done)
{
    VaultReply<VaultWriteResult> reply(context, std::move(done));
    // There is nothing to record for an entry that had no secret, and that counts as success. The
    // answer is still deferred, so the callback does not run inside this call.
    if (previousSecret.isEmpty()) {
        reply.later(this, VaultWriteResult::ok());
        return;
    }
    const QString account = withId(itemId).historyAccount();
    // Taken before the request is queued, so time spent waiting for the keyring does not shift the
    // recorded moment of replacement.
    const QDateTime replacedAt = now();
    enum class Pushed { written, unchanged, unreadable, refused };
    // Read, change and write in one request, so two pushes never interleave.
    m_keyring->perform<Pushed>(
        [account, previousSecret, replacedAt](const SecretServiceKeychain& keychain) {
            const KeychainRead read = keychain.read(account);
            // A history that is there but out of reach is never replaced by a
            // shorter one.
            if (read.failed()) return Pushed::unreadable;
            QList<VaultHistoryEntry> list = decodedHistory(read);
            // Only the newest record is compared, so repeating a push adds nothing, yet an older
            // secret may return: pushing A onto B, A gives A, B, A.
            if (!list.isEmpty() && list.first().secret == previousSecret) return Pushed::unchanged;
            list.prepend(VaultHistoryEntry{previousSecret, replacedAt});
            // The newest is at the front, so the cut drops the oldest: pushing F onto E, D, C, B,
            // A leaves F, E, D, C, B.
            if (list.size() > historyLength) list.resize(historyLength);
            const QString text = QString::fromUtf8(json::encode(encodeVaultHistory(list)));
            return keychain.save(text, account, KeychainAccessibility::whenUnlockedThisDeviceOnly) ? Pushed::written
                                                                                                 : Pushed::refused;
        },
        this,
        [reply](std::optional<Pushed> pushed) {
            // Without an answer it is not known whether the history was written, so this is
            // reported as refused. Pushing the same secret again is harmless if it did arrive,
            // because it is then found at the front.
            if (!pushed) {
                reply(VaultWriteResult::refused(KeyringWorker::noAnswerSentence()));
                return;
            }
            switch (*pushed) {
            case Pushed::written:
            case Pushed::unchanged: reply(VaultWriteResult::ok()); return;
            case Pushed::unreadable:
                reply(VaultWriteResult::refused(QCoreApplication::translate(
                    "Vault", "The keyring could not read the secret history, so the replaced secret was not recorded.")));
                return;
            case Pushed::refused:
                reply(VaultWriteResult::refused(QCoreApplication::translate(
                    "Vault", "The keyring refused to store the secret history.")));
                return;
            }
        });
}

} // namespace vorel

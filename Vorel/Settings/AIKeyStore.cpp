/*
 * Reads and writes one keyring entry through the worker and reports by signals, with at most one
 * write in flight. Of the texts saved during a write only the newest is kept: with "a" being
 * written, "b" then "c" leads to "c" next.
 */
#include "Settings/AIKeyStore.h"

#include "Core/KeyringWorker.h"

namespace vorel {

AIKeyStore::AIKeyStore(KeyringWorker& keyring, QObject* parent) : QObject(parent), m_keyring(keyring) {}

void AIKeyStore::load()
{
    m_keyring.read(account(), this, [this](const KeyringReadReply& reply) {
        // An entry that is not found still emits loaded, with an empty string.
        Q_EMIT loaded(reply.read.found() ? reply.read.value : QString());
    });
}

void AIKeyStore::save(const QString& text)
{
    if (m_inFlight) {
        m_next = text;
        return;
    }
    send(text);
}

void AIKeyStore::send(const QString& text)
{
    m_inFlight = true;
    m_keyring.save(text, account(), KeychainAccessibility::afterFirstUnlock, this,
        [this](const KeyringWriteReply& reply) {
            m_inFlight = false;
            if (m_next) {
                // Copied out first because the reset destroys the stored text; the replaced
                // write's own outcome is not signalled.
                const QString next = *m_next;
                m_next.reset();
                send(next);
                return;
            }
            if (reply.done) {
                Q_EMIT saved();
            } else {
                Q_EMIT saveFailed(reply.timedOut ? reply.message() : tr("The API key could not be saved in the keyring."));
            }
        });
}

} // namespace vorel

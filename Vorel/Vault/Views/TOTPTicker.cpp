/*
 * Asks the store for a code each second and emits the answers that belong to the current entry.
 * m_reading holds requests to one at a time, and m_generation tells late answers apart.
 */
#include "Vault/Views/TOTPTicker.h"

#include "Vault/VaultStore.h"

namespace vorel {

TOTPTicker::TOTPTicker(VaultStore& vault, const QUuid& itemId, QObject* parent)
    : QObject(parent)
    , m_vault(&vault)
    , m_itemId(itemId)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TOTPTicker::tick);
}

void TOTPTicker::setItemId(const QUuid& itemId)
{
    if (itemId == m_itemId) return;
    m_itemId = itemId;
    ++m_generation;
    // The pending answer will be dropped and cannot clear the flag itself; left set, it would
    // block later reads.
    m_reading = false;
    if (running()) tick();
}

void TOTPTicker::start()
{
    if (running()) return;
    m_timer.start();
    tick();
}

void TOTPTicker::stop()
{
    m_timer.stop();
}

void TOTPTicker::tick()
{
    if (m_reading || !m_vault || (m_readWhile && !m_readWhile())) return;
    m_reading = true;
    const quint64 generation = m_generation;
    m_vault->currentTOTP(m_itemId, this, [this, generation](std::optional<TOTP::Code> code) {
        // Returns before touching m_reading, which may by now belong to a newer read.
        if (generation != m_generation) return;
        m_reading = false;
        Q_EMIT codeRead(code);
    });
}

} // namespace vorel

#pragma once

#include "Vault/TOTP.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorel {

class VaultStore;

// Reads one entry's current one-time code every second while running. The
// seed is read by the store's keyring worker, so a slow or locked keyring
// never holds the main thread; while a read is on its way no second one is
// asked for, and a failed read is simply tried again at the next tick.
// Nothing is kept between ticks, so a seed added, changed or removed shows
// from the next second on.
class TOTPTicker : public QObject {
    Q_OBJECT

public:
    // The store may go before the ticker; reads then stop.
    TOTPTicker(VaultStore& vault, const QUuid& itemId, QObject* parent = nullptr);

    void setItemId(const QUuid& itemId);
    // Reads at once, then every second.
    void start();
    void stop();
    bool running() const { return m_timer.isActive(); }
    // Reads only while this holds (the view is on screen); the timer goes on.
    void setReadWhile(std::function<bool()> condition) { m_readWhile = std::move(condition); }
    // One read now, unless one is on its way or the condition does not hold.
    void tick();

Q_SIGNALS:
    // The answer of each read: a code, or nothing (no seed, unreadable).
    void codeRead(const std::optional<TOTP::Code>& code);

private:
    QPointer<VaultStore> m_vault;
    QUuid m_itemId;
    QTimer m_timer;
    std::function<bool()> m_readWhile;
    bool m_reading = false;
    quint64 m_generation = 0; // moves on when the entry changes, to drop older answers
};

} // namespace vorel

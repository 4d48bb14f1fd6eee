#pragma once

#include "Vault/TOTP.h"
#include "Vault/VaultItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace vorel {

class TOTPCountdown;
class TOTPTicker;
class VaultStore;

// An entry's current one-time code with its countdown ring, read anew every
// second while its parent is on screen; a click anywhere on it copies the
// code with the timed clearing, without authentication. Without a code (no
// seed, or one that cannot be read or decoded) the badge is hidden and takes
// no space; a failed read is tried again at the next tick. The seed is read
// by the keyring worker, never on the main thread.
class TOTPBadge : public QWidget {
    Q_OBJECT

public:
    // The store outlives the badge.
    TOTPBadge(VaultStore& vault, const VaultItem& item, QWidget* parent = nullptr);
    ~TOTPBadge() override;

    void setItem(const VaultItem& item);
    const VaultItem& item() const { return m_item; }
    // The code shown now, if any.
    const std::optional<TOTP::Code>& code() const { return m_code; }
    // "123 456", or empty without a code.
    QString shownText() const;
    TOTPCountdown* countdown() const { return m_countdown; }

    // Reads the code once now (a timer does it every second).
    void tick();
    // Copies the code's digits, without the space, for 30 seconds.
    void copyCode();

Q_SIGNALS:
    // After each answer of the store, whether or not it gave a code.
    void codeUpdated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply(const std::optional<TOTP::Code>& code);
    bool onScreen() const;

    QPointer<VaultStore> m_vault;
    VaultItem m_item;
    std::optional<TOTP::Code> m_code;
    QLabel* m_text;
    TOTPCountdown* m_countdown;
    TOTPTicker* m_ticker;
};

} // namespace vorel

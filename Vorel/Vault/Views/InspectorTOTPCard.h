#pragma once

#include "Vault/TOTP.h"

#include <QFrame>
#include <QUuid>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace vorel {

class TOTPCountdown;
class TOTPTicker;
class VaultStore;

// The inspector's two-factor card: the entry's current code in large digits
// with its ring and a Copy button, read every second while the card is
// shown; "The 2FA seed can't be read." while no code comes back, tried again
// at the next tick.
class InspectorTOTPCard : public QFrame {
    Q_OBJECT

public:
    // The store outlives the card.
    InspectorTOTPCard(VaultStore& vault, const QUuid& itemId, QWidget* parent = nullptr);

    const std::optional<TOTP::Code>& code() const { return m_code; }
    QString shownText() const;
    TOTPCountdown* countdown() const { return m_countdown; }
    QPushButton* copyButton() const { return m_copy; }
    void copyCode();

Q_SIGNALS:
    void codeUpdated();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void apply(const std::optional<TOTP::Code>& code);

    VaultStore& m_vault;
    std::optional<TOTP::Code> m_code;
    QWidget* m_codeRow;
    QLabel* m_digits;
    TOTPCountdown* m_countdown;
    QPushButton* m_copy;
    QLabel* m_unreadable;
    TOTPTicker* m_ticker;
};

} // namespace vorel

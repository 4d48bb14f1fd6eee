/*
 * Shows one entry's live two-factor code in a card, with the ticker started by the show event and
 * stopped by the hide event. Each answer of the ticker passes through apply, which stores it in
 * m_code and switches between the code row and the unreadable caption. shownText and copyCode both
 * work from that stored answer, so a copy matches what is displayed.
 */
#include "Vault/Views/InspectorTOTPCard.h"

#include "Vault/SecretClipboard.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/GroupedCode.h"
#include "Vault/Views/InspectorCard.h"
#include "Vault/Views/TOTPCountdown.h"
#include "Vault/Views/TOTPTicker.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

InspectorTOTPCard::InspectorTOTPCard(VaultStore& vault, const QUuid& itemId, QWidget* parent)
    : QFrame(parent)
    , m_vault(vault)
    , m_codeRow(new QWidget(this))
    , m_digits(new QLabel(m_codeRow))
    , m_countdown(new TOTPCountdown(24, m_codeRow))
    , m_copy(new QPushButton(tr("Copy"), m_codeRow))
    , m_unreadable(InspectorCard::caption(tr("The 2FA seed can't be read."), this))
    , m_ticker(new TOTPTicker(vault, itemId, this))
{
    auto* column = InspectorCard::style(this, 8);
    column->addWidget(InspectorCard::caption(tr("Two-factor code"), this));
    auto* row = new QHBoxLayout(m_codeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(26);
    digits.setWeight(QFont::Medium);
    m_digits->setFont(digits);
    m_digits->setTextFormat(Qt::PlainText);
    row->addWidget(m_digits);
    row->addWidget(m_countdown);
    row->addStretch(1);
    row->addWidget(m_copy);
    column->addWidget(m_codeRow);
    column->addWidget(m_unreadable);
    // Both stay hidden until the first answer, so the card claims neither a code nor a failure
    // before the store has replied.
    m_codeRow->setVisible(false);
    m_unreadable->setVisible(false);
    connect(m_copy, &QPushButton::clicked, this, &InspectorTOTPCard::copyCode);
    connect(m_ticker, &TOTPTicker::codeRead, this, &InspectorTOTPCard::apply);
}

QString InspectorTOTPCard::shownText() const
{
    return m_code ? groupedCode(m_code->digits) : QString();
}

void InspectorTOTPCard::copyCode()
{
    // Copies the bare digits, without the grouping used for display. With no code stored the call
    // does nothing.
    if (m_code) m_vault.clipboard().copySecretWithTimeout(m_code->digits);
}

void InspectorTOTPCard::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // start also asks for a read at once, so a card shown again need not wait a second for a fresh
    // code.
    m_ticker->start();
}

void InspectorTOTPCard::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Only the timer stops: an answer to a read already on its way still reaches apply and updates
    // the hidden card.
    m_ticker->stop();
}

void InspectorTOTPCard::apply(const std::optional<TOTP::Code>& code)
{
    m_code = code;
    // On an empty answer the label and ring keep their last values, which stay out of sight
    // because their row is hidden below.
    if (code) {
        m_digits->setText(groupedCode(code->digits));
        m_countdown->setCode(*code);
    }
    m_codeRow->setVisible(code.has_value());
    m_unreadable->setVisible(!code.has_value());
    Q_EMIT codeUpdated();
}

} // namespace vorel

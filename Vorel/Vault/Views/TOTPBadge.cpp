/*
 * Shows an entry's current code and countdown in a row that copies the code when clicked. The
 * ticker runs from construction on and asks onScreen before each read. Its answers land in apply,
 * which stores the code, fills the label and ring, and shows or hides the badge; a copy uses the
 * stored code without a new read.
 */
#include "Vault/Views/TOTPBadge.h"

#include "Vault/SecretClipboard.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/GroupedCode.h"
#include "Vault/Views/TOTPCountdown.h"
#include "Vault/Views/TOTPTicker.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace vorel {

TOTPBadge::TOTPBadge(VaultStore& vault, const VaultItem& item, QWidget* parent)
    : QWidget(parent)
    , m_vault(&vault)
    , m_item(item)
    , m_text(new QLabel(this))
    , m_countdown(new TOTPCountdown(18, this))
    , m_ticker(new TOTPTicker(vault, item.id, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    row->addWidget(m_countdown, 0, Qt::AlignVCenter);
    // The whole row, the gap included, is one click target.
    m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_countdown->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Copy the 2FA code"));
    setVisible(false); // until a code comes
    connect(m_ticker, &TOTPTicker::codeRead, this, &TOTPBadge::apply);
    // Must be set before start, which tries a read at once and would otherwise not look at the
    // parent's visibility.
    m_ticker->setReadWhile([this] { return onScreen(); });
    m_ticker->start();
}

TOTPBadge::~TOTPBadge() = default;

void TOTPBadge::setItem(const VaultItem& item)
{
    m_item = item;
    // Drops an answer still on its way for the previous entry and asks for the new one. With an
    // unchanged id it does nothing.
    m_ticker->setItemId(item.id);
}

QString TOTPBadge::shownText() const
{
    return m_code ? groupedCode(m_code->digits) : QString();
}

// Testing the badge's own visibility would lock it hidden: a missing code hides it, and being
// hidden would then stop the reads that could bring a code back.
bool TOTPBadge::onScreen() const
{
    // The badge hides itself without a code, so what counts is its parent;
    // a badge of its own counts as shown (a window of its own, in tests).
    return parentWidget() ? parentWidget()->isVisible() : true;
}

void TOTPBadge::tick()
{
    m_ticker->tick();
}

void TOTPBadge::apply(const std::optional<TOTP::Code>& code)
{
    m_code = code;
    if (code) {
        m_text->setText(groupedCode(code->digits));
        m_countdown->setCode(*code);
    }
    setVisible(code.has_value());
    Q_EMIT codeUpdated();
}

void TOTPBadge::copyCode()
{
    if (!m_code || !m_vault) return;
    m_vault->clipboard().copySecretWithTimeout(m_code->digits);
}

void TOTPBadge::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the badge, so dragging off before letting go copies nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        copyCode();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace vorel

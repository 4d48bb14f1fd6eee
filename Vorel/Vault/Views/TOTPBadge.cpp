#include "Vault/Views/TOTPBadge.h"

#include "Vault/VaultStore.h"
#include "Vault/Views/TOTPCountdown.h"

#include <QLabel>

namespace vorel {

TOTPBadge::TOTPBadge(VaultStore& vault, const VaultItem& item, QWidget* parent)
    : QWidget(parent), m_vault(&vault), m_item(item), m_text(new QLabel(this)), m_countdown(new TOTPCountdown(18, this)) {}
TOTPBadge::~TOTPBadge() = default;
void TOTPBadge::setItem(const VaultItem& item) { m_item = item; }
QString TOTPBadge::shownText() const { return {}; }
void TOTPBadge::tick() {}
void TOTPBadge::copyCode() {}
void TOTPBadge::showEvent(QShowEvent* event) { QWidget::showEvent(event); }
void TOTPBadge::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }
void TOTPBadge::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }
void TOTPBadge::apply(const std::optional<TOTP::Code>& code) { m_code = code; }

} // namespace vorel

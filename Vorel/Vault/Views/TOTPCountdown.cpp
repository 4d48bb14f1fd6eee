#include "Vault/Views/TOTPCountdown.h"

#include <QVariantAnimation>

namespace vorel {

TOTPCountdown::TOTPCountdown(int size, QWidget* parent)
    : QWidget(parent), m_size(size), m_animation(new QVariantAnimation(this)) {}
TOTPCountdown::~TOTPCountdown() = default;
void TOTPCountdown::setCode(const TOTP::Code& code) { m_code = code; update(); }
QColor TOTPCountdown::tint() const { return {}; }
double TOTPCountdown::lineWidth() const { return 0; }
double TOTPCountdown::fraction() const { return 0; }
QString TOTPCountdown::numberText() const { return {}; }
QSize TOTPCountdown::sizeHint() const { return {m_size, m_size}; }
void TOTPCountdown::paintEvent(QPaintEvent*) {}

} // namespace vorel

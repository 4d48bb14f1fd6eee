/*
 * Draws the countdown ring and glides between values instead of jumping. setCode takes what is on
 * screen as the starting fraction and tint and restarts the animation; paintEvent blends from
 * there to the values of the stored code. The animation only supplies progress from 0 to 1 and
 * asks for repaints, so both methods must blend by the same formula.
 */
#include "Vault/Views/TOTPCountdown.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace vorel {

namespace {

const QColor countdownOrange(255, 149, 0);

QColor mix(const QColor& from, const QColor& to, double t)
{
    // Adding 0.5 before the cut rounds to the nearest value: from 0 to 255 at t = 0.5 gives 128.
    auto blend = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
    return QColor(blend(from.red(), to.red()), blend(from.green(), to.green()), blend(from.blue(), to.blue()));
}

} // namespace

TOTPCountdown::TOTPCountdown(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_animation(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_fromTint = tint();
}

TOTPCountdown::~TOTPCountdown() = default;

void TOTPCountdown::setCode(const TOTP::Code& code)
{
    // The drawing depends on these two numbers alone, so a repeated reading must not restart a
    // running glide. The code is still stored, as its other contents may differ.
    if (code.secondsRemaining == m_code.secondsRemaining && code.period == m_code.period) {
        m_code = code;
        return;
    }
    // Glide from what is drawn now.
    const double t = m_animation->state() == QAbstractAnimation::Running ? m_animation->currentValue().toDouble() : 1.0;
    // fraction() and tint() still describe the old code here, so the new one may be stored only
    // afterwards. Interrupted half way from 1.0 to 0.9, the next glide starts at 0.95.
    const double drawn = m_fromFraction + (fraction() - m_fromFraction) * t;
    const QColor drawnTint = mix(m_fromTint, tint(), t);
    m_code = code;
    m_fromFraction = drawn;
    m_fromTint = drawnTint;
    m_animation->stop();
    // A hidden ring skips the glide; with the animation stopped, paintEvent draws the new values
    // directly.
    if (isVisible()) m_animation->start();
    update();
}

QColor TOTPCountdown::tint() const
{
    return m_code.secondsRemaining > 5 ? palette().color(QPalette::Highlight) : countdownOrange;
}

double TOTPCountdown::lineWidth() const
{
    // A 24 pixel ring gets a 2.4 pixel line; below 15 pixels the minimum of 1.5 applies.
    return std::max(m_size / 10.0, 1.5);
}

double TOTPCountdown::fraction() const
{
    // Avoids a division by zero and leaves the arc empty.
    if (m_code.period <= 0) return 0.0;
    return std::clamp(double(m_code.secondsRemaining) / m_code.period, 0.0, 1.0);
}

QString TOTPCountdown::numberText() const
{
    return QString::number(m_code.secondsRemaining);
}

QSize TOTPCountdown::sizeHint() const
{
    return {m_size, m_size};
}

void TOTPCountdown::paintEvent(QPaintEvent*)
{
    const bool gliding = m_animation->state() == QAbstractAnimation::Running;
    const double t = gliding ? m_animation->currentValue().toDouble() : 1.0;
    const double shown = m_fromFraction + (fraction() - m_fromFraction) * t;
    const QColor colour = gliding ? mix(m_fromTint, tint(), t) : tint();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = lineWidth();
    // A pen is centred on its path, so the ring moves in by half the line width; otherwise its
    // outer half would be cut off at the widget's edge.
    const QRectF ring = QRectF(0, 0, m_size, m_size).adjusted(w / 2, w / 2, -w / 2, -w / 2);

    QColor track = colour;
    track.setAlphaF(0.22);
    painter.setPen(QPen(track, w, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);

    // From the top, clockwise (Qt's angles run counter-clockwise in 1/16 degrees).
    painter.setPen(QPen(colour, w, Qt::SolidLine, Qt::RoundCap));
    // With 15 of 30 seconds left the span is -2880, half of the full 5760, and the minus makes it
    // clockwise.
    painter.drawArc(ring, 90 * 16, -int(shown * 360 * 16));

    QFont font = this->font();
    font.setPixelSize(std::max(1, int(m_size * 0.5)));
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect(), Qt::AlignCenter, numberText());
}

} // namespace vorel

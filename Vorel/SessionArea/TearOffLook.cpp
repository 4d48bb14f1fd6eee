/*
 * Draws its source faded and shrunk according to one progress value, which an animation moves
 * between 0 and 1. setTearingOff() picks the end value, animation ticks store the new progress and
 * request a repaint, and draw() derives opacity and scale from it.
 */
#include "SessionArea/TearOffLook.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vorel {

TearOffLook::TearOffLook(QObject* parent)
    : QGraphicsEffect(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toReal()); });
}

void TearOffLook::setTearingOff(bool on)
{
    if (on == m_target)
        return;
    m_target = on;
    // From wherever the look is now, so a quick back and forth never jumps.
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(on ? 1.0 : 0.0);
    m_animation->start();
}

bool TearOffLook::isSettled() const
{
    return m_animation->state() != QAbstractAnimation::Running && m_progress == (m_target ? 1.0 : 0.0);
}

qreal TearOffLook::opacity() const
{
    // Linear between 1 and tornOpacity: progress 0.5 gives 1 − 0.6 × 0.5 = 0.7.
    return 1.0 + (tornOpacity - 1.0) * m_progress;
}

qreal TearOffLook::scale() const
{
    return 1.0 + (tornScale - 1.0) * m_progress;
}

void TearOffLook::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void TearOffLook::draw(QPainter* painter)
{
    // At rest the source paints directly, without the detour through a pixmap.
    if (m_progress == 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    // Logical units again: on a dense screen the pixmap has more pixels than the source has
    // points.
    const QRectF frame(QPointF(offset), pixmap.deviceIndependentSize());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(painter->opacity() * opacity());
    // Moving the origin to the centre and back makes the scaling shrink towards the middle instead
    // of the painter's origin.
    painter->translate(frame.center());
    painter->scale(scale(), scale());
    painter->translate(-frame.center());
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace vorel

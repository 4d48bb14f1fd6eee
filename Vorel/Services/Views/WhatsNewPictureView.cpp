/*
 * Rounds the corners of the animated picture and lays a faint frame over it; each resize cuts the
 * mask anew and fits the frame to the new size.
 */
#include "Services/Views/WhatsNewPictureView.h"

#include <QFrame>
#include <QPainterPath>
#include <QRegion>

namespace vorel {

WhatsNewPictureView::WhatsNewPictureView(QWidget* parent)
    : AnimatedImageView(parent)
    , m_frame(new QFrame(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_frame->setObjectName(QStringLiteral("PictureFrame"));
    m_frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.08);
    m_frame->setStyleSheet(QStringLiteral("#PictureFrame { background: transparent; border: 1px solid %1; border-radius: %2px; }")
                               .arg(line.name(QColor::HexArgb))
                               .arg(cornerRadius));
}

void WhatsNewPictureView::resizeEvent(QResizeEvent* event)
{
    AnimatedImageView::resizeEvent(event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    m_frame->setGeometry(rect());
    // Puts the frame below its siblings, so a badge placed on the picture stays on top; as a child
    // it is still drawn over the picture itself.
    m_frame->lower();
}

} // namespace vorel

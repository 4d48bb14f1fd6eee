/*
 * Paints the current frame of a shared QMovie. setImage() ties the movie's frameChanged signal to
 * update(), and paintEvent() then fetches the frame, so no frame is stored here.
 */
#include "MainWindow/AnimatedImageView.h"

#include <QMovie>
#include <QPainter>

namespace vorel {

AnimatedImageView::AnimatedImageView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

AnimatedImageView::~AnimatedImageView()
{
    if (m_image) m_image->disconnect(this);
}

void AnimatedImageView::setImage(const std::shared_ptr<QMovie>& image)
{
    if (image != m_image) {
        // Without this the previous movie, which others may still hold, would go on repainting the
        // view.
        if (m_image) m_image->disconnect(this);
        m_image = image;
        if (m_image) connect(m_image.get(), &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
        update();
    }
    // Plays, whether it is new or not.
    if (m_image && m_image->state() != QMovie::Running && m_image->isValid()) m_image->start();
}

void AnimatedImageView::paintEvent(QPaintEvent*)
{
    if (!m_image) return;
    const QPixmap frame = m_image->currentPixmap();
    if (frame.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 200×100 frame in a 300×300 view becomes 300×150, drawn 75 pixels from the top.
    const QSize size = frame.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, frame);
}

} // namespace vorel

/*
 * Lays a child widget over the terminal view, paints one translucent band and animates the whole
 * widget's opacity down to zero. The constructor sizes it and watches the parent for resizes;
 * nothing shows until start() runs.
 */
#include "Terminal/Views/PromptPulseView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

namespace vorel {

PromptPulseView::PromptPulseView(QWidget* terminalView, int line, double cellHeight)
    : QWidget(terminalView)
    , line_(line)
    , cellHeight_(cellHeight)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(terminalView->rect());
    terminalView->installEventFilter(this); // follow the view's size
}

QRectF PromptPulseView::band() const
{
    return QRectF(0, line_ * cellHeight_, width(), cellHeight_);
}

void PromptPulseView::start()
{
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    // A child added to a parent that is already visible stays hidden until it is shown.
    show();
    raise();
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(450);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Effect and animation are children of the overlay, so deleting it frees them too.
    connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    fade->start();
}

void PromptPulseView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.45f);
    painter.fillRect(band(), accent);
}

bool PromptPulseView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The event is only observed; returning true would keep the resize from the terminal view.
    return false;
}

} // namespace vorel

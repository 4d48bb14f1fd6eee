/*
 * Draws a key cap by painting a rounded box behind an ordinary QLabel, and splits a key sequence
 * into the texts for such caps.
 */
#include "Settings/Views/KeyCap.h"

#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>

namespace vorel {

KeyCap::KeyCap(const QString& label, QWidget* parent)
    : QLabel(label, parent)
{
    setObjectName(QStringLiteral("KeyCap"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    QFont capFont = font();
    capFont.setPixelSize(11);
    capFont.setWeight(QFont::DemiBold);
    setFont(capFont);
    setContentsMargins(5, 3, 5, 3);
    setMinimumWidth(20);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QStringList KeyCap::labels(const QKeySequence& keys)
{
    if (keys.isEmpty()) return {};
    // Only the first chord of a sequence is used; later ones are ignored.
    QString text = QKeySequence(keys[0]).toString(QKeySequence::NativeText);
    // "Ctrl+Shift++": the last plus is the key itself.
    QString plusKey;
    if (text.endsWith(QStringLiteral("++"))) {
        // "Ctrl+Shift++" becomes "Ctrl+Shift", which splits into two caps, and the plus is added
        // as the third.
        text.chop(2);
        plusKey = QStringLiteral("+");
    }
    QStringList caps = text.split(u'+', Qt::SkipEmptyParts);
    if (!plusKey.isEmpty()) caps << plusKey;
    return caps;
}

void KeyCap::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = palette().color(QPalette::WindowText);
    // The half-pixel inset centres the 1-wide outline on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = ink;
    fill.setAlphaF(0.08);
    QColor outline = ink;
    outline.setAlphaF(0.18);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 5, 5);
    // The painter must end before QLabel opens its own on the same widget to draw the text over
    // the box.
    painter.end();
    QLabel::paintEvent(event);
}

} // namespace vorel

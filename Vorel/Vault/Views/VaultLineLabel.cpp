/*
 * Keeps the full line and draws its elided form again whenever the text or the width changes.
 */
#include "Vault/Views/VaultLineLabel.h"

#include <QResizeEvent>

namespace vorel {

VaultLineLabel::VaultLineLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The size hint follows the drawn text, so eliding would feed back into the layout if the
    // width were not ignored.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void VaultLineLabel::setFullText(const QString& text)
{
    // Line breaks inside a name would make a second line.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (line == m_full && !text.isEmpty()) return;
    m_full = line;
    elide();
    updateGeometry();
}

QSize VaultLineLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height()};
}

void VaultLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void VaultLineLabel::elide()
{
    // With no width yet there is nothing to fit, so the full text stands in.
    const int width = contentsRect().width();
    setText(width > 0 ? fontMetrics().elidedText(m_full, Qt::ElideRight, width) : m_full);
}

} // namespace vorel

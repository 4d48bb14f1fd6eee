#include "Assistant/Views/PanelText.h"

#include <QFontDatabase>
#include <QLabel>

namespace vorel {

QLabel* selectableLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFont smallerFont(QFont font, qreal factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

QFont commandFont()
{
    return smallerFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

} // namespace vorel

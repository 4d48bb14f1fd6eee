/*
 * Builders for the small text and button widgets of the assistant's views; what they make belongs
 * to the parent passed in.
 */
#include "Assistant/Views/PanelText.h"

#include "SessionArea/SymbolImages.h"

#include <QFontDatabase>
#include <QLabel>
#include <QToolButton>

namespace vorel {

QLabel* selectableLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Keeps markup in a command or reply visible as typed instead of rendered.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFont smallerFont(QFont font, qreal factor)
{
    // Works on a size in points; a font sized in pixels reports -1 here, so it must not be passed.
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

QFont commandFont()
{
    return smallerFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QToolButton* symbolButton(const QString& symbol, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // Drawn from our own images: a desktop without an icon theme has none.
    button->setIcon(SymbolImages::icon(symbol, parent->palette()));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

} // namespace vorel

/*
 * Builds the styled frames and labels of the inspector, leaving the caller to place them.
 */
#include "Vault/Views/InspectorCard.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace vorel {

QVBoxLayout* InspectorCard::style(QFrame* card, int spacing)
{
    card->setObjectName(QStringLiteral("inspectorCard"));
    // The name in the selector keeps the fill off child widgets: QLabel is itself a QFrame and
    // would match a bare QFrame rule.
    card->setStyleSheet(QStringLiteral("QFrame#inspectorCard { background: rgba(127,127,127,0.10); border-radius: 9px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(spacing);
    return column;
}

QLabel* InspectorCard::caption(const QString& text, QWidget* parent, bool small)
{
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format and could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    // Scales from the label's own font, so 10 points become 8.5, or 7.8 when small.
    font.setPointSizeF(font.pointSizeF() * (small ? 0.78 : 0.85));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

QLabel* InspectorCard::value(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace vorel

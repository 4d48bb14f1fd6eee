#pragma once

#include <QLabel>
#include <QString>

namespace vorel {

// A wrapping label that shows its text as it is: what the product's web
// service sends is never read as rich text.
inline QLabel* plainLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace vorel

#pragma once

#include <QFont>
#include <QWidget>

namespace vorel {

// The widget's font at a size in the platform's points, which are the
// toolkit's pixels, and a weight.
inline QFont sizedFont(const QWidget* widget, int size, QFont::Weight weight)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

} // namespace vorel

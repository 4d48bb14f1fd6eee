#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace vorel {

// A one-colour symbol drawn from an SVG among the application's resources,
// `size` points square, in `colour` (so it follows the text it stands
// beside, light or dark), sharp at the given device pixel ratio. A null
// pixmap when the resource cannot be read.
QPixmap tintedSymbol(const QString& resource, int size, const QColor& colour, qreal devicePixelRatio);

// The what's-new sheet's symbols.
QString puzzlePieceSymbol();

} // namespace vorel

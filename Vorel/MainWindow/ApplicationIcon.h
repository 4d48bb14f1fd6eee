#pragma once

#include <QIcon>
#include <QString>

namespace vorel {

// Vorel's own icon, drawn from the SVG among the application's resources at
// the sizes a window frame, a task bar and the About window ask for. The
// desktop entry installed beside the program names the same drawing.
QIcon applicationIcon();

// The resource the icon is drawn from.
QString applicationIconResource();

} // namespace vorel

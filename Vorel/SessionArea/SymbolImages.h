#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

class QLabel;

namespace vorel::SymbolImages {

// Symbols of our own for the ones the views would otherwise take from a
// colour-emoji font or from the desktop's icon theme, which a Linux desktop
// often lacks (they then come out as empty boxes or not at all).
QString sparkles();
QString magnifyingGlass();
QString display();

// The resource of the symbol called `name` ("magnifyingglass", "trash",
// "doc.on.doc", ...); empty when there is none of that name.
QString resource(const QString& name);
// The names of every symbol there is.
QStringList names();

// Shows the symbol in `label` instead of text: a square as tall as a line of
// the label's font, in the colour of the label's foreground role. The
// symbol's name stays the label's accessible name.
void show(QLabel& label, const QString& resource, const QString& name);

// The symbol called `name` as an icon for buttons, tabs and fields, drawn at
// whatever size it is asked for in the palette's text colour (its disabled
// text colour when the button is disabled). A null icon for an unknown name.
QIcon icon(const QString& name, const QPalette& palette);

} // namespace vorel::SymbolImages

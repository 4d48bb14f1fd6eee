#pragma once

#include <QString>

class QLabel;

namespace vorel::SymbolImages {

// Symbols of our own for the ones the views would otherwise take from a
// colour-emoji font, which a Linux desktop often lacks (they then come out
// as empty boxes).
QString sparkles();
QString magnifyingGlass();
QString display();

// Shows the symbol in `label` instead of text: a square as tall as a line of
// the label's font, in the colour of the label's foreground role. The
// symbol's name stays the label's accessible name.
void show(QLabel& label, const QString& resource, const QString& name);

} // namespace vorel::SymbolImages

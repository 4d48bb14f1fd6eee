#pragma once

#include <QtGlobal>

class QLabel;
class QWidget;

namespace vorel {

// What the vault sidebar's rows (groups and smart filters) draw alike.

// The row's count at its right end: small, monospaced and muted.
QLabel* makeVaultRowCount(qsizetype count, QWidget* row);

// The rounded highlight under a selected row (or a drop target), in the
// palette's highlight at `opacity`; nothing at 0. Call from the row's paintEvent.
void paintVaultRowHighlight(QWidget& row, double opacity);

} // namespace vorel

#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace vorel {

// A wrapping label of plain text that can be selected and copied.
QLabel* selectableLabel(const QString& text, QWidget* parent);
// The font at a fraction of its size.
QFont smallerFont(QFont font, qreal factor = 0.85);
// The small monospaced font of commands and shell replies.
QFont commandFont();
// A flat button showing one of our own symbols, with its tooltip.
QToolButton* symbolButton(const QString& symbol, const QString& tooltip, QWidget* parent);

} // namespace vorel

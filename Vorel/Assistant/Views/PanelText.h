#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vorel {

// A wrapping label of plain text that can be selected and copied.
QLabel* selectableLabel(const QString& text, QWidget* parent);
// The font at a fraction of its size.
QFont smallerFont(QFont font, qreal factor = 0.85);
// The small monospaced font of commands and shell replies.
QFont commandFont();

} // namespace vorel

#pragma once

#include <QString>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace vorel {

// The look shared by the inspector's cards and rows.
namespace InspectorCard {

// Gives the frame the card look (rounded, a faint fill, 12 of padding) and
// a column with that spacing.
QVBoxLayout* style(QFrame* card, int spacing);
// Plain text in the small secondary style.
QLabel* caption(const QString& text, QWidget* parent, bool small = false);
// Plain text that may be selected (values that come from outside).
QLabel* value(const QString& text, QWidget* parent);

} // namespace InspectorCard

} // namespace vorel

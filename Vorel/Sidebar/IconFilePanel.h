#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vorel {

// The open panel that picks a connection's custom icon.
class IconFilePanel {
public:
    // Asks the user for an image file in a window-modal panel on `parent`;
    // `chosen` runs with its path once confirmed, never when cancelled.
    static void chooseIconFile(QWidget* parent, std::function<void(const QString&)> chosen);
};

} // namespace vorel

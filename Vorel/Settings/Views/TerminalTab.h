#pragma once

#include <QWidget>

namespace vorel {

class SettingsView;

// Cursor, scrollback, mouse, keyboard, bell, command-history size and a few
// shortcuts. Changes that open terminals follow are applied to them at once.
class TerminalTab : public QWidget {
    Q_OBJECT

public:
    explicit TerminalTab(SettingsView& view);
};

} // namespace vorel

#pragma once

class QMenu;
class QWidget;

namespace vorel {

class AppState;

// The Terminal menu's "Snippets" submenu, built from the stored list each
// time the menus are built: one item per snippet, in order, running its
// command in the selected session. Disabled with no session or a remote
// desktop selected.
class SnippetsMenu {
public:
    // The submenu (a child of `parent`), or null when no snippet is stored.
    static QMenu* build(AppState& state, QWidget* parent);
};

} // namespace vorel

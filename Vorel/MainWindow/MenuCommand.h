#pragma once

#include "MainWindow/AppShortcuts.h"

#include <QString>

#include <functional>
#include <optional>

namespace vorel {

// One item of the application's menus: where it goes, what it is called,
// its keys, and the rules that decide its state. The rules are evaluated
// afresh whenever the menus refresh, so an item holds no state of its own.
struct MenuCommand {
    enum class Menu { file, edit, view, terminal, help, none }; // none: keys only, no menu item

    Menu menu = Menu::none;
    QString name;                  // stable object name ("closeTab"), for hosts and tests
    std::function<QString()> title;
    std::optional<AppShortcuts::Id> shortcut;
    std::function<bool()> enabled; // empty: always enabled
    std::function<bool()> checked; // empty: no check mark
    std::function<void()> run;
    bool separatorBefore = false;
};

} // namespace vorel

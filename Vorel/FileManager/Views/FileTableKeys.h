#pragma once

#include <Qt>

#include <optional>

class QKeyEvent;

namespace vorel {

// What a key press on a file table does. The table acts only on key presses
// that reach it; every other key goes to the table's own handling (moving
// the selection, type-to-select).
enum class FileTableCommand { goTo, refresh, open, preview, deleteSelection, goUp };

namespace FileTableKeys {

struct Binding {
    Qt::Key key;
    // The modifiers that must be held, exactly (keypad flags not counted).
    Qt::KeyboardModifiers modifiers;
    // Return and Enter open whatever else is held.
    bool anyModifiers;
    FileTableCommand command;
};

// The table: one row per key and modifier set, no key twice. Forward Delete
// is not in it: it does nothing in a file table.
inline constexpr Binding bindings[] = {
    {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, false, FileTableCommand::goTo},
    {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, false, FileTableCommand::refresh},
    {Qt::Key_Return, Qt::NoModifier, true, FileTableCommand::open},
    {Qt::Key_Enter, Qt::NoModifier, true, FileTableCommand::open},
    {Qt::Key_Down, Qt::AltModifier, false, FileTableCommand::open},
    {Qt::Key_Space, Qt::NoModifier, false, FileTableCommand::preview},
    {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier, false, FileTableCommand::deleteSelection},
    {Qt::Key_Backspace, Qt::NoModifier, false, FileTableCommand::goUp},
    {Qt::Key_Up, Qt::AltModifier, false, FileTableCommand::goUp},
};

std::optional<FileTableCommand> commandFor(int key, Qt::KeyboardModifiers modifiers);

} // namespace FileTableKeys
} // namespace vorel

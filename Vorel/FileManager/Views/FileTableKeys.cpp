#include "FileManager/Views/FileTableKeys.h"

namespace vorel::FileTableKeys {

std::optional<FileTableCommand> commandFor(int key, Qt::KeyboardModifiers modifiers)
{
    // Keypad arrows and Enter carry the keypad flag; it never changes the meaning.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    for (const Binding& binding : bindings) {
        if (binding.key != key) continue;
        if (binding.anyModifiers || held == binding.modifiers) return binding.command;
    }
    return std::nullopt;
}

} // namespace vorel::FileTableKeys

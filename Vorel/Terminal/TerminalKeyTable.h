#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

#include <vterm.h>

namespace vorel {

// What a key press does in a terminal view. The whole keyboard mapping lives
// here: the application's shortcuts (Ctrl+Shift where other systems use the
// Command key), keys libvterm encodes (cursor and function keys, which depend
// on the modes the host set) and keys whose bytes we write ourselves.
struct KeyAction {
    enum class Kind { none, copy, paste, selectAll, pageUp, pageDown, engineKey, bytes };
    Kind kind = Kind::none;
    VTermKey key = VTERM_KEY_NONE;
    VTermModifier modifiers = VTERM_MOD_NONE;
    QByteArray bytes;
};

struct KeyInput {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text; // what the keyboard layout produced
};

class TerminalKeyTable {
public:
    // altIsMeta on: Alt+key sends ESC before the key. Off: Alt+key sends the
    // text the layout gives, without ESC. AltGr is never Meta.
    static KeyAction translate(const KeyInput& input, bool altIsMeta);
};

} // namespace vorel

/*
 * Turns a key press into an action: an application command, a key for libvterm to encode, or bytes
 * ready for the host. The tests run from most to least specific and the first match wins:
 * shortcuts, the engine key table, a few fixed keys, control bytes, then the text the key
 * produced. Nothing is sent from here and no state is kept, so the result depends on the key input
 * and the Alt setting alone.
 */
#include "Terminal/TerminalKeyTable.h"

#include <array>
#include <optional>
#include <utility>

namespace vorel {

namespace {

struct EngineKey {
    int qtKey;
    int key; // a VTermKey; the function-key macro gives plain ints
};

// Keys whose bytes depend on the host's modes (cursor-key and keypad modes)
// or carry modifiers in xterm's CSI form: libvterm encodes them.
constexpr std::array<EngineKey, 28> engineKeys = {{
    {Qt::Key_Up, VTERM_KEY_UP},
    {Qt::Key_Down, VTERM_KEY_DOWN},
    {Qt::Key_Left, VTERM_KEY_LEFT},
    {Qt::Key_Right, VTERM_KEY_RIGHT},
    {Qt::Key_Home, VTERM_KEY_HOME},
    {Qt::Key_End, VTERM_KEY_END},
    {Qt::Key_PageUp, VTERM_KEY_PAGEUP},
    {Qt::Key_PageDown, VTERM_KEY_PAGEDOWN},
    {Qt::Key_Insert, VTERM_KEY_INS},
    {Qt::Key_Delete, VTERM_KEY_DEL},
    {Qt::Key_F1, VTERM_KEY_FUNCTION(1)},
    {Qt::Key_F2, VTERM_KEY_FUNCTION(2)},
    {Qt::Key_F3, VTERM_KEY_FUNCTION(3)},
    {Qt::Key_F4, VTERM_KEY_FUNCTION(4)},
    {Qt::Key_F5, VTERM_KEY_FUNCTION(5)},
    {Qt::Key_F6, VTERM_KEY_FUNCTION(6)},
    {Qt::Key_F7, VTERM_KEY_FUNCTION(7)},
    {Qt::Key_F8, VTERM_KEY_FUNCTION(8)},
    {Qt::Key_F9, VTERM_KEY_FUNCTION(9)},
    {Qt::Key_F10, VTERM_KEY_FUNCTION(10)},
    {Qt::Key_F11, VTERM_KEY_FUNCTION(11)},
    {Qt::Key_F12, VTERM_KEY_FUNCTION(12)},
    {Qt::Key_F13, VTERM_KEY_FUNCTION(13)},
    {Qt::Key_F14, VTERM_KEY_FUNCTION(14)},
    {Qt::Key_F15, VTERM_KEY_FUNCTION(15)},
    {Qt::Key_F16, VTERM_KEY_FUNCTION(16)},
    {Qt::Key_F17, VTERM_KEY_FUNCTION(17)},
    {Qt::Key_F18, VTERM_KEY_FUNCTION(18)},
}};

// Ctrl with a key that is not a letter, as xterm sends it.
constexpr std::array<std::pair<int, char>, 16> controlSymbols = {{
    {Qt::Key_Space, 0x00},
    {Qt::Key_At, 0x00},
    {Qt::Key_2, 0x00},
    {Qt::Key_BracketLeft, 0x1b},
    {Qt::Key_3, 0x1b},
    {Qt::Key_Backslash, 0x1c},
    {Qt::Key_4, 0x1c},
    {Qt::Key_BracketRight, 0x1d},
    {Qt::Key_5, 0x1d},
    {Qt::Key_AsciiCircum, 0x1e},
    {Qt::Key_6, 0x1e},
    {Qt::Key_Underscore, 0x1f},
    {Qt::Key_7, 0x1f},
    {Qt::Key_Minus, 0x1f},
    {Qt::Key_Slash, 0x1f},
    {Qt::Key_8, 0x7f},
}};

// Letters map by position, so Key_A gives 1, Key_C gives 3 and Key_Z gives 26. The result is
// optional because 0x00 is a real answer (Ctrl+Space) and can't double as "no control byte".
std::optional<char> controlByte(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key - Qt::Key_A + 1);
    if (key == Qt::Key_Question) return static_cast<char>(0x7f);
    for (const auto& [qtKey, byte] : controlSymbols)
        if (qtKey == key) return byte;
    return std::nullopt;
}

// Alt comes in as its own argument because the caller has already ruled out AltGr, which the raw
// modifiers may report together with Alt.
VTermModifier engineModifiers(Qt::KeyboardModifiers mods, bool altHeld)
{
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier) m |= VTERM_MOD_SHIFT;
    if (mods & Qt::ControlModifier) m |= VTERM_MOD_CTRL;
    if (altHeld) m |= VTERM_MOD_ALT;
    return static_cast<VTermModifier>(m);
}

// Meta is expressed as an ESC before the bytes: Alt+B becomes 1b 62.
KeyAction bytesAction(QByteArray bytes, bool metaPrefix)
{
    if (metaPrefix) bytes.prepend('\x1b');
    KeyAction action;
    action.kind = KeyAction::Kind::bytes;
    action.bytes = std::move(bytes);
    return action;
}

KeyAction simpleAction(KeyAction::Kind kind)
{
    KeyAction action;
    action.kind = kind;
    return action;
}

} // namespace

KeyAction TerminalKeyTable::translate(const KeyInput& input, bool altIsMeta)
{
    const Qt::KeyboardModifiers mods = input.modifiers;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool altGr = mods & Qt::GroupSwitchModifier;
    // When AltGr is down, an Alt flag beside it is ignored, so characters typed with AltGr get no
    // ESC prefix.
    const bool alt = (mods & Qt::AltModifier) && !altGr;
    const bool meta = alt && altIsMeta;

    // Application shortcuts.
    if (ctrl && shift && !alt) {
        // Must come before the control bytes: controlByte() doesn't look at Shift, so Ctrl+Shift+C
        // would otherwise send 0x03.
        if (input.key == Qt::Key_C) return simpleAction(KeyAction::Kind::copy);
        if (input.key == Qt::Key_V) return simpleAction(KeyAction::Kind::paste);
        if (input.key == Qt::Key_A) return simpleAction(KeyAction::Kind::selectAll);
    }
    if (shift && !ctrl && !alt) {
        // Page Up and Page Down are also in engineKeys, so with Shift alone they have to be caught
        // before that loop.
        if (input.key == Qt::Key_PageUp) return simpleAction(KeyAction::Kind::pageUp);
        if (input.key == Qt::Key_PageDown) return simpleAction(KeyAction::Kind::pageDown);
    }

    for (const EngineKey& k : engineKeys)
        if (k.qtKey == input.key) {
            KeyAction action = simpleAction(KeyAction::Kind::engineKey);
            action.key = static_cast<VTermKey>(k.key);
            // Takes `alt`, not `meta`: libvterm is told about Alt on these keys even when
            // altIsMeta is off.
            action.modifiers = engineModifiers(mods, alt);
            return action;
        }

    switch (input.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return bytesAction("\r", meta);
    case Qt::Key_Backspace: return bytesAction(ctrl ? QByteArray("\x08") : QByteArray("\x7f"), meta);
    // Shift+Tab may arrive as Tab with Shift or as Backtab; both give the same sequence, without a
    // Meta prefix.
    case Qt::Key_Tab: return shift ? bytesAction("\x1b[Z", false) : bytesAction("\t", meta);
    case Qt::Key_Backtab: return bytesAction("\x1b[Z", false);
    case Qt::Key_Escape: return bytesAction("\x1b", meta);
    default: break;
    }

    // With AltGr held, Ctrl is not turned into a control byte, so the character the layout
    // produced goes out as text below.
    if (ctrl && !altGr) {
        // Built with an explicit length so that a 0x00 byte is kept as one byte; Ctrl+Space then
        // sends a single NUL.
        if (const std::optional<char> byte = controlByte(input.key)) return bytesAction(QByteArray(1, *byte), meta);
    }

    QString text = input.text;
    // With Alt held some layouts report no text; the key itself then stands for it.
    if (text.isEmpty() && meta && input.key >= 0x20 && input.key < 0x7f) {
        const QChar c(input.key);
        // Qt's letter key codes are the uppercase ones, so Alt+B without Shift starts as 'B' and
        // is lowered to 'b'.
        text = shift ? QString(c) : QString(c).toLower();
    }
    // Keys that produce no text, such as a modifier pressed alone, end here with a default action.
    if (text.isEmpty()) return {};
    return bytesAction(text.toUtf8(), meta);
}

} // namespace vorel

#pragma once

#include <QtGlobal>

#include <optional>

namespace vorel {

// A PC set-1 scan code with its extended (E0) flag.
struct RDPScancode {
    quint8 code = 0;
    bool extended = false;
    bool operator==(const RDPScancode&) const = default;
};

// Physical keys as the remote computer knows them. Keys are found by their
// position (the X keycode the key event carries), never by the character
// of the local layout, so the remote layout decides what a key types.
// Keys without an entry (keypad digits and operators, F13 and above, the
// ISO key beside the left Shift, lock keys) reach the remote only as the
// character they type.
namespace RDPKeyTable {

// X keycodes are the kernel's input codes plus 8.
inline constexpr quint32 xKeycodeOffset = 8;
// The X keycode of the Pause key, which has no scan code of its own: it
// goes through the engine's pause sequence.
inline constexpr quint32 pauseKeycode = 119 + xKeycodeOffset;

std::optional<RDPScancode> forXKeycode(quint32 keycode);

} // namespace RDPKeyTable
} // namespace vorel

#include "RemoteDesktop/Views/RDPKeyTable.h"

#include <array>

namespace vorel::RDPKeyTable {

namespace {

// Kernel input codes 1...88 are, for the keys kept, their own set-1 scan
// code. Left out: the keypad (71...83 and its *, 55), Caps Lock (58), Num
// Lock (69), Scroll Lock (70), the ISO key (86) and the unused 84 and 85.
constexpr bool sameAsScancode(quint32 input)
{
    if (input < 1 || input > 88) return false;
    if (input == 55 || input == 58 || (input >= 69 && input <= 86)) return false;
    return true;
}

struct ExtendedKey {
    quint32 input;
    quint8 code;
};

// Keys sent with the E0 prefix.
constexpr std::array<ExtendedKey, 18> extendedKeys{{
    {96, 0x1C},  // keypad Enter
    {97, 0x1D},  // right Ctrl
    {99, 0x37},  // Print
    {100, 0x38}, // right Alt (AltGr)
    {102, 0x47}, // Home
    {103, 0x48}, // Up
    {104, 0x49}, // Page Up
    {105, 0x4B}, // Left
    {106, 0x4D}, // Right
    {107, 0x4F}, // End
    {108, 0x50}, // Down
    {109, 0x51}, // Page Down
    {110, 0x52}, // Insert
    {111, 0x53}, // Delete
    {125, 0x5B}, // left Super
    {126, 0x5C}, // right Super
    {127, 0x5D}, // Menu
    {139, 0x5D}, // Menu, as some keyboards report it
}};

} // namespace

std::optional<RDPScancode> forXKeycode(quint32 keycode)
{
    if (keycode < xKeycodeOffset) return std::nullopt;
    const quint32 input = keycode - xKeycodeOffset;
    if (sameAsScancode(input)) return RDPScancode{quint8(input), false};
    for (const ExtendedKey& key : extendedKeys) {
        if (key.input == input) return RDPScancode{key.code, true};
    }
    return std::nullopt;
}

} // namespace vorel::RDPKeyTable

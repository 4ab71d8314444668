// Which key of a US-layout PC keyboard types a character, and the scan codes that type a PC character
// with Alt and the keypad digits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/keyboard_controller.h"

namespace zx::host {

// The stroke that types `ch` (0x00-0x7F): printable ASCII with Shift where the layout needs it, and
// the control characters as their keys (CR Enter, TAB Tab, BS and DEL Backspace, ESC Esc, 0x01-0x1A
// Ctrl+letter, NUL Ctrl+2, 0x1C-0x1F Ctrl+\ ] 6 -). Nothing for bytes above 0x7F.
std::optional<pc::KeyStroke> StrokeForAscii(std::uint8_t ch);

// Alt held while the keypad digits of `code` (decimal) are pressed, then Alt released: how a PC
// keyboard enters a character that has no key. Empty for code 0, which the PC cannot enter this way.
std::vector<std::uint8_t> AltKeypadScanCodes(std::uint8_t code);

}  // namespace zx::host

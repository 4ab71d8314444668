// Code page 437, the PC's character set, as Unicode: how the front ends draw video memory and how
// typed characters outside ASCII find their way back to a PC character code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zx::host {

// The glyph the PC shows for `code`. The control range 0x01-0x1F and 0x7F are the PC's picture
// characters (☺ ♥ ► ↑ ⌂ ...), not controls; 0x00 and 0x20 are blanks.
char32_t Cp437ToUnicode(std::uint8_t code);

// The PC character that shows `ch`, if there is one. ASCII maps to itself; a few look-alikes that
// people type for the Greek letters of the code page are accepted too (β for ß, the ohm sign for Ω).
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// PC characters as UTF-8 text, each byte as its glyph.
std::string Cp437ToUtf8(std::string_view pcText);

}  // namespace zx::host

/*
 * Converts between PC character codes and Unicode through one 256-entry table. Going to Unicode is
 * a plain index into it; going back is a binary search in a copy sorted by character, built on
 * first use, with a short list of substitutes tried last. The UTF-8 conversion passes each byte
 * through the same table and encodes the result.
 */
#include "host/term/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zx::host {
namespace {

constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00: the picture characters of the control range
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20: ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80: accented letters and currency
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0: shades, then single and double box drawing
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0: Greek and mathematics
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Characters typed for glyphs of the code page that Unicode spells differently.
constexpr std::pair<char32_t, std::uint8_t> kLookAlikes[] = {
    {U'β', 0xE1}, {U'\u2126', 0xEA} /* ohm sign */, {U'μ', 0xE6}, {U'∅', 0xED}, {U'∈', 0xEE},
};

struct ReverseEntry {
  char32_t ch;
  std::uint8_t code;
};

// Code 0 is left out because its glyph is a blank like that of 0x20, so each character in the
// table has one code.
std::array<ReverseEntry, 255> BuildReverse() {
  std::array<ReverseEntry, 255> table{};
  for (int code = 1; code < 256; ++code)
    table[code - 1] = {kGlyphs[code], static_cast<std::uint8_t>(code)};
  // The binary search in UnicodeToCp437 needs this order.
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.ch < b.ch; });
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) { return kGlyphs[code]; }

std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) {
  // Control characters and 0x7F return here too as their own codes, although the table shows
  // pictures for them.
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  static const std::array<ReverseEntry, 255> reverse = BuildReverse();
  auto it = std::lower_bound(reverse.begin(), reverse.end(), ch,
                             [](const ReverseEntry& e, char32_t c) { return e.ch < c; });
  // The search stops at the first entry not below `ch`, which may be the end or a larger
  // character.
  if (it != reverse.end() && it->ch == ch) return it->code;
  for (const auto& [look, code] : kLookAlikes)
    if (look == ch) return code;
  return std::nullopt;
}

std::string Cp437ToUtf8(std::string_view pcText) {
  std::string out;
  for (char byte : pcText) {
    // Where char is signed, bytes from 0x80 up are negative; the cast keeps the index within 0 to
    // 255.
    const char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes: 0x82 is é, U+00E9, and gives C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes: 0xDB is █, U+2588, and gives E2 96 88. No glyph in the table lies above
      // U+FFFF, so a four-byte form is not needed.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace zx::host

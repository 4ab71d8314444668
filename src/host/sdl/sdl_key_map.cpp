/*
 * Translates one SDL key position into the bytes a PC keyboard would send for it. PcKeyFor looks
 * up the set-1 make code and whether the key needs a prefix; ScanCodesFor calls it and builds the
 * press or release sequence from the answer. Pause has no single code, so ScanCodesFor deals with
 * it before the lookup. Nothing is remembered between calls, so pairing each press with its
 * release is up to the caller.
 */
#include "host/sdl/sdl_key_map.h"

#include "pc/keyboard_controller.h"

namespace zx::host {

// Three runs of consecutive SDL codes are computed or indexed, and the remaining keys go through
// the switch. Several keys can share a make code, so the result cannot be turned back into a key
// without `extended`, and not always even then: backslash and the non-US hash key both give plain
// 0x2B.
std::optional<PcKey> PcKeyFor(SDL_Scancode code) {
  // Letters A..Z in USB order, and their set-1 codes.
  static constexpr std::uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return PcKey{kLetters[code - SDL_SCANCODE_A]};
  // SDL puts 0 after 9, as set 1 does, so one offset covers the row: 1 gives 0x02 and 0 gives 0x02
  // + 9 = 0x0B. The cast is required because braces reject narrowing from int.
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return PcKey{static_cast<std::uint8_t>(0x02 + (code - SDL_SCANCODE_1))};
  // The run stops at F10 (0x3B + 9 = 0x44), since 0x45 is Num Lock; F11 and F12 have separate
  // codes below.
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return PcKey{static_cast<std::uint8_t>(0x3B + (code - SDL_SCANCODE_F1))};
  switch (code) {
    case SDL_SCANCODE_RETURN: return PcKey{0x1C};
    case SDL_SCANCODE_ESCAPE: return PcKey{0x01};
    case SDL_SCANCODE_BACKSPACE: return PcKey{0x0E};
    case SDL_SCANCODE_TAB: return PcKey{0x0F};
    case SDL_SCANCODE_SPACE: return PcKey{0x39};
    case SDL_SCANCODE_MINUS: return PcKey{0x0C};
    case SDL_SCANCODE_EQUALS: return PcKey{0x0D};
    case SDL_SCANCODE_LEFTBRACKET: return PcKey{0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return PcKey{0x1B};
    case SDL_SCANCODE_BACKSLASH: return PcKey{0x2B};
    case SDL_SCANCODE_NONUSHASH: return PcKey{0x2B};
    case SDL_SCANCODE_SEMICOLON: return PcKey{0x27};
    case SDL_SCANCODE_APOSTROPHE: return PcKey{0x28};
    case SDL_SCANCODE_GRAVE: return PcKey{0x29};
    case SDL_SCANCODE_COMMA: return PcKey{0x33};
    case SDL_SCANCODE_PERIOD: return PcKey{0x34};
    case SDL_SCANCODE_SLASH: return PcKey{0x35};
    case SDL_SCANCODE_CAPSLOCK: return PcKey{0x3A};
    case SDL_SCANCODE_F11: return PcKey{0x57};
    case SDL_SCANCODE_F12: return PcKey{0x58};
    case SDL_SCANCODE_PRINTSCREEN: return PcKey{0x37, true};
    case SDL_SCANCODE_SCROLLLOCK: return PcKey{0x46};
    // The cursor block repeats the keypad's codes, and only the prefix tells them apart: Home is
    // E0 47, keypad 7 is plain 47.
    case SDL_SCANCODE_INSERT: return PcKey{0x52, true};
    case SDL_SCANCODE_HOME: return PcKey{0x47, true};
    case SDL_SCANCODE_PAGEUP: return PcKey{0x49, true};
    case SDL_SCANCODE_DELETE: return PcKey{0x53, true};
    case SDL_SCANCODE_END: return PcKey{0x4F, true};
    case SDL_SCANCODE_PAGEDOWN: return PcKey{0x51, true};
    case SDL_SCANCODE_RIGHT: return PcKey{0x4D, true};
    case SDL_SCANCODE_LEFT: return PcKey{0x4B, true};
    case SDL_SCANCODE_DOWN: return PcKey{0x50, true};
    case SDL_SCANCODE_UP: return PcKey{0x48, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return PcKey{0x45};
    case SDL_SCANCODE_KP_DIVIDE: return PcKey{0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return PcKey{0x37};
    case SDL_SCANCODE_KP_MINUS: return PcKey{0x4A};
    case SDL_SCANCODE_KP_PLUS: return PcKey{0x4E};
    case SDL_SCANCODE_KP_ENTER: return PcKey{0x1C, true};
    case SDL_SCANCODE_KP_1: return PcKey{0x4F};
    case SDL_SCANCODE_KP_2: return PcKey{0x50};
    case SDL_SCANCODE_KP_3: return PcKey{0x51};
    case SDL_SCANCODE_KP_4: return PcKey{0x4B};
    case SDL_SCANCODE_KP_5: return PcKey{0x4C};
    case SDL_SCANCODE_KP_6: return PcKey{0x4D};
    case SDL_SCANCODE_KP_7: return PcKey{0x47};
    case SDL_SCANCODE_KP_8: return PcKey{0x48};
    case SDL_SCANCODE_KP_9: return PcKey{0x49};
    case SDL_SCANCODE_KP_0: return PcKey{0x52};
    case SDL_SCANCODE_KP_PERIOD: return PcKey{0x53};
    case SDL_SCANCODE_NONUSBACKSLASH: return PcKey{0x56};
    case SDL_SCANCODE_APPLICATION: return PcKey{0x5D, true};
    case SDL_SCANCODE_SYSREQ: return PcKey{0x54};
    case SDL_SCANCODE_LCTRL: return PcKey{0x1D};
    case SDL_SCANCODE_LSHIFT: return PcKey{0x2A};
    case SDL_SCANCODE_LALT: return PcKey{0x38};
    case SDL_SCANCODE_LGUI: return PcKey{0x5B, true};
    case SDL_SCANCODE_RCTRL: return PcKey{0x1D, true};
    case SDL_SCANCODE_RSHIFT: return PcKey{0x36};
    case SDL_SCANCODE_RALT: return PcKey{0x38, true};
    case SDL_SCANCODE_RGUI: return PcKey{0x5C, true};
    // Pause also ends up here, so a direct caller gets no key for it.
    default: return std::nullopt;
  }
}

std::vector<std::uint8_t> ScanCodesFor(SDL_Scancode code, bool down) {
  if (code == SDL_SCANCODE_PAUSE) {
    if (!down) return {};
    // The second half is the release of the first: 1D and 45 with the top bit set are 9D and C5.
    return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  }
  const std::optional<PcKey> key = PcKeyFor(code);
  // An unmapped key yields no bytes in either direction, so no release arrives without its press.
  if (!key) return {};
  std::vector<std::uint8_t> out;
  if (key->extended) out.push_back(pc::scan::kExtendedPrefix);
  // The prefix precedes the release code too: Up sends E0 48 going down and E0 C8 coming up.
  out.push_back(down ? key->make : static_cast<std::uint8_t>(key->make | pc::scan::kBreakBit));
  return out;
}

}  // namespace zx::host

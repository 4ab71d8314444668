/*
 * Bytes from the keyboard become buffer words one at a time, while the caller's shift-flag byte is
 * kept up to date. OnScanCode takes out prefixes and Pause bytes, sends modifiers to OnModifier
 * and lock keys to OnLockKey, drops other releases, and gives the remaining presses to AltWord,
 * CtrlWord or PlainWord by the flags held, Alt before Ctrl. PlainWord passes cursor keys on to
 * CursorWord. The object remembers prefixes, held keys and a half-typed Alt number between calls,
 * so every byte must arrive, and in order.
 */
#include "pc/bios_keyboard.h"

#include <array>
#include <string_view>

#include "pc/keyboard_controller.h"

namespace zx::pc {
namespace {

using Word = std::optional<std::uint16_t>;

// Make(0x1E, 'a') gives 0x1E61. A character of 0 means that the scan code alone tells what was
// pressed.
constexpr std::uint16_t Make(std::uint8_t scanCode, std::uint8_t character) {
  return static_cast<std::uint16_t>(scanCode << 8 | character);
}

// US layout: the characters of the typing keys without and with Shift, by make code; {0, 0} for keys
// that type no character of their own (Esc, Backspace, Tab, Enter, modifiers).
struct TypedPair {
  char plain;
  char shifted;
};
// The make code is the index, so an entry's place matters: 0x1E is the 31st entry, 'a'. The table
// ends at Space, and users compare a code with its size first.
constexpr std::array<TypedPair, scan::kSpace + 1> kTypingKeys = {{
    {0, 0},     {0, 0},     {'1', '!'}, {'2', '@'}, {'3', '#'},  {'4', '$'}, {'5', '%'}, {'6', '^'},
    {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'},  {'=', '+'}, {0, 0},     {0, 0},
    {'q', 'Q'}, {'w', 'W'}, {'e', 'E'}, {'r', 'R'}, {'t', 'T'},  {'y', 'Y'}, {'u', 'U'}, {'i', 'I'},
    {'o', 'O'}, {'p', 'P'}, {'[', '{'}, {']', '}'}, {0, 0},      {0, 0},     {'a', 'A'}, {'s', 'S'},
    {'d', 'D'}, {'f', 'F'}, {'g', 'G'}, {'h', 'H'}, {'j', 'J'},  {'k', 'K'}, {'l', 'L'}, {';', ':'},
    {'\'', '"'}, {'`', '~'}, {0, 0},    {'\\', '|'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'},
    {'b', 'B'}, {'n', 'N'}, {'m', 'M'}, {',', '<'}, {'.', '>'},  {'/', '?'}, {0, 0},     {'*', '*'},
    {0, 0},     {' ', ' '},
}};

// The numeric keypad from 0x47 (Home/7) to 0x53 (Del/.): what each key types with Num Lock.
constexpr std::string_view kKeypadCharacters = "789-456+1230.";
constexpr std::uint8_t kKeypadFirst = scan::kHome, kKeypadLast = scan::kDel;

// Make codes of the typing keys this BIOS gives Alt meanings of its program's own.
constexpr std::uint8_t kBackquote = 0x29, kSemicolon = 0x27, kComma = 0x33, kPeriod = 0x34,
                       kSlash = 0x35, kDigit1 = 0x02, kEquals = 0x0D;

// Scan codes the buffer words carry for shifted function keys and the program's own Alt keys.
constexpr std::uint8_t kShiftF1 = 0x54, kCtrlF1 = 0x5E, kAltF1 = 0x68, kAlt1 = 0x78,
                       kCtrlPrtSc = 0x72, kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75,
                       kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84, kAltBackquote = 0x96,
                       kAltGreater = 0x98, kAltPeriod = 0x99, kAltLess = 0x9A, kAltSlash = 0x9B,
                       kAltSemicolon = 0x9C;

// Returns the lowercase letter, or 0 for digits, punctuation and codes past the table, so it also
// serves as the test for a letter key.
char Letter(std::uint8_t make) {
  if (make >= kTypingKeys.size()) return 0;
  const char c = kTypingKeys[make].plain;
  return c >= 'a' && c <= 'z' ? c : 0;
}

bool IsFunctionKey(std::uint8_t make) { return make >= scan::kF1 && make <= scan::kF10; }
bool IsKeypad(std::uint8_t make) { return make >= kKeypadFirst && make <= kKeypadLast; }
// Valid only after IsKeypad has accepted the code: the index is the distance from 0x47, so 0x4B
// gives index 4, the character '4'.
char KeypadCharacter(std::uint8_t make) { return kKeypadCharacters[make - kKeypadFirst]; }

// The grey cursor block (E0 prefix) sits on the keypad's codes, minus the keypad's own -, 5 and +.
bool IsGreyCursorKey(std::uint8_t make) {
  return IsKeypad(make) && make != scan::kKeypadMinus && make != scan::kKeypad5 &&
         make != scan::kKeypadPlus;
}

bool ShiftHeld(std::uint8_t flags) {
  return (flags & (shift_flags::kLeftShift | shift_flags::kRightShift)) != 0;
}

}  // namespace

std::optional<std::uint16_t> BiosKeyboard::OnScanCode(std::uint8_t code, std::uint8_t& shiftFlags) {
  // This comes before any decoding, because 1D and 45 would otherwise read as Ctrl and Num Lock
  // and change the flags.
  if (pauseBytesLeft_ > 0) {  // E1 1D 45 (E1 9D C5): Pause is not modelled
    --pauseBytesLeft_;
    return std::nullopt;
  }
  if (code == 0xE1) {
    pauseBytesLeft_ = 2;
    extendedPending_ = false;
    return std::nullopt;
  }
  if (code == scan::kExtendedPrefix) {
    extendedPending_ = true;
    return std::nullopt;
  }
  // The prefix counts for one code only, so it is copied and cleared before any of the returns
  // below.
  const bool extended = extendedPending_;
  extendedPending_ = false;
  const bool released = (code & scan::kBreakBit) != 0;
  const auto make = static_cast<std::uint8_t>(code & ~scan::kBreakBit);

  // Modifiers come before the release check because their releases change the flags too, and an
  // Alt release can yield a word.
  if (make == scan::kLeftShift || make == scan::kRightShift || make == scan::kCtrl ||
      make == scan::kAlt) {
    return OnModifier(make, released, extended, shiftFlags);
  }
  // A release makes no word here, but it lets the key toggle again at its next press. The Ins bit
  // is set in CursorWord, the other three in OnLockKey.
  if (released) {
    if (make == scan::kCapsLock) heldToggles_ &= ~shift_flags::kCapsLock;
    if (make == scan::kNumLock) heldToggles_ &= ~shift_flags::kNumLock;
    if (make == scan::kScrollLock) heldToggles_ &= ~shift_flags::kScrollLock;
    if (make == scan::kIns) heldToggles_ &= ~shift_flags::kInsert;
    return std::nullopt;
  }
  // E0 46 is Ctrl-Break on a 101-key keyboard, not Scroll Lock, so a prefixed code does not
  // toggle.
  if (!extended && (make == scan::kCapsLock || make == scan::kNumLock || make == scan::kScrollLock)) {
    OnLockKey(make, shiftFlags);
    return std::nullopt;
  }
  if (shiftFlags & shift_flags::kAlt) return AltWord(make, extended, shiftFlags);
  if (shiftFlags & shift_flags::kCtrl) return CtrlWord(make, extended);
  return PlainWord(make, extended, shiftFlags);
}

std::optional<std::uint16_t> BiosKeyboard::OnModifier(std::uint8_t make, bool released,
                                                      bool extended, std::uint8_t& shiftFlags) {
  auto setFlag = [&shiftFlags](std::uint8_t bit, bool on) {
    shiftFlags = static_cast<std::uint8_t>(on ? shiftFlags | bit : shiftFlags & ~bit);
  };
  switch (make) {
    case scan::kLeftShift:
    case scan::kRightShift:
      // E0 2A / E0 36 are the shifts a 101-key keyboard fakes around its grey keys.
      if (!extended) {
        // Taking the fake ones as real would clear the flag around a grey key while the user still
        // holds Shift.
        setFlag(make == scan::kLeftShift ? shift_flags::kLeftShift : shift_flags::kRightShift,
                !released);
      }
      return std::nullopt;
    case scan::kCtrl:
      (extended ? rightCtrl_ : leftCtrl_) = !released;
      setFlag(shift_flags::kCtrl, leftCtrl_ || rightCtrl_);
      return std::nullopt;
    default:
      break;
  }
  (extended ? rightAlt_ : leftAlt_) = !released;
  setFlag(shift_flags::kAlt, leftAlt_ || rightAlt_);
  // A word comes only when the last held Alt goes up and digits were typed. Alt with 6 and 5 gives
  // 65, delivered as 0x0041.
  if (leftAlt_ || rightAlt_ || !altDigitsTyped_) return std::nullopt;
  // Alt released after keypad digits: the number typed is the character, with no scan code.
  const std::uint8_t character = altNumber_;
  altNumber_ = 0;
  altDigitsTyped_ = false;
  return Make(0, character);
}

void BiosKeyboard::OnLockKey(std::uint8_t make, std::uint8_t& shiftFlags) {
  // Ctrl-Num Lock is Pause and Ctrl-Scroll Lock is Break; neither is modelled, and neither toggles.
  if ((shiftFlags & shift_flags::kCtrl) && make != scan::kCapsLock) return;
  const std::uint8_t bit = make == scan::kCapsLock  ? shift_flags::kCapsLock
                           : make == scan::kNumLock ? shift_flags::kNumLock
                                                    : shift_flags::kScrollLock;
  // Only the first press gets past this test; repeats find the bit set. The flip below then takes
  // the Caps Lock bit from 0 to 0x40, or back.
  if (heldToggles_ & bit) return;
  heldToggles_ |= bit;
  shiftFlags ^= bit;
}

std::optional<std::uint16_t> BiosKeyboard::AltWord(std::uint8_t make, bool extended,
                                                   std::uint8_t shiftFlags) {
  if (!extended && IsKeypad(make)) {
    const char c = KeypadCharacter(make);
    if (c >= '0' && c <= '9') {
      // The cast wraps the number to a byte: typing 3, 2, 1 goes through 3 and 32 to 321, which is
      // kept as 65.
      altNumber_ = static_cast<std::uint8_t>(altNumber_ * 10 + (c - '0'));
      altDigitsTyped_ = true;
    }
    return std::nullopt;
  }
  // Any other key ends an Alt-keypad number without delivering it.
  altNumber_ = 0;
  altDigitsTyped_ = false;
  if (extended) return std::nullopt;
  if (Letter(make)) return Make(make, 0);
  // The top row is consecutive in both codings: 1 to = (0x02 to 0x0D) becomes 0x78 to 0x83, so
  // Alt-2 gives 0x7900.
  if (make >= kDigit1 && make <= kEquals) return Make(kAlt1 + (make - kDigit1), 0);
  if (IsFunctionKey(make)) return Make(kAltF1 + (make - scan::kF1), 0);
  const bool shifted = ShiftHeld(shiftFlags);
  switch (make) {
    case kPeriod: return Make(shifted ? kAltGreater : kAltPeriod, 0);
    case kComma: return shifted ? Word(Make(kAltLess, 0)) : std::nullopt;
    case kSlash: return Make(kAltSlash, 0);
    case kSemicolon: return Make(kAltSemicolon, 0);
    case kBackquote: return Make(kAltBackquote, 0);
    default: return std::nullopt;
  }
}

std::optional<std::uint16_t> BiosKeyboard::CtrlWord(std::uint8_t make, bool extended) {
  // These two come before the prefix test, so that a plain key and its E0 twin give the same word.
  if (make == scan::kKeypadStar) return Make(kCtrlPrtSc, 0);  // E0 37 is the 101-key PrtSc
  if (make == scan::kEnter) return Make(scan::kEnter, '\n');  // E0 1C is keypad Enter
  if (extended && !IsGreyCursorKey(make)) return std::nullopt;
  if (IsKeypad(make)) {
    switch (make) {
      case scan::kHome: return Make(kCtrlHome, 0);
      case scan::kPgUp: return Make(kCtrlPgUp, 0);
      case scan::kLeft: return Make(kCtrlLeft, 0);
      case scan::kRight: return Make(kCtrlRight, 0);
      case scan::kEnd: return Make(kCtrlEnd, 0);
      case scan::kPgDn: return Make(kCtrlPgDn, 0);
      default: return std::nullopt;  // Ctrl-Up, Ctrl-Down, Ctrl-Ins, Ctrl-Del: not in this BIOS
    }
  }
  // Control codes count from 1 at 'a': for Ctrl-C, 'c' - 'a' + 1 is 3, and with make code 0x2E the
  // word is 0x2E03.
  if (const char letter = Letter(make)) return Make(make, static_cast<std::uint8_t>(letter - 'a' + 1));
  if (IsFunctionKey(make)) return Make(kCtrlF1 + (make - scan::kF1), 0);
  switch (make) {
    case scan::kEsc: return Make(make, 0x1B);
    case scan::kBackspace: return Make(make, 0x7F);
    case scan::kSpace: return Make(make, ' ');
    case 0x03: return Make(make, 0x00);  // Ctrl-2 (Ctrl-@): NUL
    case 0x07: return Make(make, 0x1E);  // Ctrl-6 (Ctrl-^)
    case 0x0C: return Make(make, 0x1F);  // Ctrl-minus (Ctrl-_)
    case 0x1A: return Make(make, 0x1B);  // Ctrl-[
    case 0x1B: return Make(make, 0x1D);  // Ctrl-]
    case 0x2B: return Make(make, 0x1C);  // Ctrl-backslash
    default: return std::nullopt;
  }
}

std::optional<std::uint16_t> BiosKeyboard::PlainWord(std::uint8_t make, bool extended,
                                                     std::uint8_t& shiftFlags) {
  const bool shifted = ShiftHeld(shiftFlags);
  if (extended) {
    if (make == scan::kEnter) return Make(scan::kEnter, '\r');  // keypad Enter
    if (make == kSlash) return Make(kSlash, '/');               // keypad /
    if (IsGreyCursorKey(make)) return CursorWord(make, shiftFlags);
    return std::nullopt;
  }
  if (IsKeypad(make)) {
    if (make == scan::kKeypadMinus || make == scan::kKeypadPlus) {
      return Make(make, static_cast<std::uint8_t>(KeypadCharacter(make)));
    }
    // Shift reverses Num Lock, so digits come when exactly one of the two is on. Num Lock alone
    // turns 0x47 into 0x4737, the digit 7; with Shift as well it is Home again, 0x4700.
    const bool digits = ((shiftFlags & shift_flags::kNumLock) != 0) != shifted;
    if (digits) return Make(make, static_cast<std::uint8_t>(KeypadCharacter(make)));
    if (make == scan::kKeypad5) return std::nullopt;
    return CursorWord(make, shiftFlags);
  }
  if (IsFunctionKey(make)) return Make((shifted ? kShiftF1 : scan::kF1) + (make - scan::kF1), 0);
  switch (make) {
    case scan::kEsc: return Make(make, 0x1B);
    case scan::kBackspace: return Make(make, 0x08);
    case scan::kTab: return Make(make, shifted ? 0x00 : 0x09);
    case scan::kEnter: return Make(make, '\r');
    default: break;
  }
  if (make >= kTypingKeys.size()) return std::nullopt;  // F11, F12, SysRq, unknown keys
  const TypedPair& pair = kTypingKeys[make];
  if (pair.plain == 0) return std::nullopt;
  bool upper = shifted;
  // Caps Lock touches letters alone and cancels against Shift: with both on, the A key types 'a',
  // while 1 still types '!'.
  if (Letter(make) && (shiftFlags & shift_flags::kCapsLock)) upper = !upper;
  return Make(make, static_cast<std::uint8_t>(upper ? pair.shifted : pair.plain));
}

// Reached from PlainWord alone, so Ins pressed with Alt or Ctrl leaves the insert flag as it was,
// and so does keypad Ins typing '0'.
std::optional<std::uint16_t> BiosKeyboard::CursorWord(std::uint8_t make, std::uint8_t& shiftFlags) {
  if (make == scan::kIns) {
    if (heldToggles_ & shift_flags::kInsert) return std::nullopt;  // typematic repeat
    heldToggles_ |= shift_flags::kInsert;
    shiftFlags ^= shift_flags::kInsert;
  }
  return Make(make, 0);
}

}  // namespace zx::pc

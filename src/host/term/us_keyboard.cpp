/*
 * Turns characters into key strokes by table and PC character codes into Alt-keypad scan codes by
 * decimal digits. StrokeForAscii settles the special control codes first, then finds both
 * Ctrl+letter and printable characters in one table indexed by character minus 0x20.
 * AltKeypadScanCodes is independent of that table and builds a whole press and release sequence.
 * Neither keeps any state between calls.
 */
#include "host/term/us_keyboard.h"

#include <array>

namespace zx::host {
namespace {

// One table entry: the key's scan code and whether Shift must be held, so '1' and '!' share scan
// 0x02 and differ only in the flag.
struct KeyOf {
  std::uint8_t scan = 0;  // 0: no key
  bool shift = false;
};

// Printable ASCII 0x20-0x7E on the US layout.
constexpr std::array<KeyOf, 95> kPrintable = {{
    {0x39, false},  // ' '
    {0x02, true},   // !
    {0x28, true},   // "
    {0x04, true},   // #
    {0x05, true},   // $
    {0x06, true},   // %
    {0x08, true},   // &
    {0x28, false},  // '
    {0x0A, true},   // (
    {0x0B, true},   // )
    {0x09, true},   // *
    {0x0D, true},   // +
    {0x33, false},  // ,
    {0x0C, false},  // -
    {0x34, false},  // .
    {0x35, false},  // /
    {0x0B, false},  // 0
    {0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, {0x06, false},  // 1-5
    {0x07, false}, {0x08, false}, {0x09, false}, {0x0A, false},                // 6-9
    {0x27, true},   // :
    {0x27, false},  // ;
    {0x33, true},   // <
    {0x0D, false},  // =
    {0x34, true},   // >
    {0x35, true},   // ?
    {0x03, true},   // @
    // A-Z
    {0x1E, true}, {0x30, true}, {0x2E, true}, {0x20, true}, {0x12, true}, {0x21, true}, {0x22, true},
    {0x23, true}, {0x17, true}, {0x24, true}, {0x25, true}, {0x26, true}, {0x32, true}, {0x31, true},
    {0x18, true}, {0x19, true}, {0x10, true}, {0x13, true}, {0x1F, true}, {0x14, true}, {0x16, true},
    {0x2F, true}, {0x11, true}, {0x2D, true}, {0x15, true}, {0x2C, true},
    {0x1A, false},  // [
    {0x2B, false},  // backslash
    {0x1B, false},  // ]
    {0x07, true},   // ^
    {0x0C, true},   // _
    {0x29, false},  // `
    // a-z
    {0x1E, false}, {0x30, false}, {0x2E, false}, {0x20, false}, {0x12, false}, {0x21, false},
    {0x22, false}, {0x23, false}, {0x17, false}, {0x24, false}, {0x25, false}, {0x26, false},
    {0x32, false}, {0x31, false}, {0x18, false}, {0x19, false}, {0x10, false}, {0x13, false},
    {0x1F, false}, {0x14, false}, {0x16, false}, {0x2F, false}, {0x11, false}, {0x2D, false},
    {0x15, false}, {0x2C, false},
    {0x1A, true},  // {
    {0x2B, true},  // |
    {0x1B, true},  // }
    {0x29, true},  // ~
}};

pc::KeyStroke Plain(std::uint8_t scan) { return pc::KeyStroke{scan}; }

pc::KeyStroke WithCtrl(std::uint8_t scan) {
  pc::KeyStroke k{scan};
  k.ctrl = true;
  return k;
}

// Keypad digits 0-9 as scan codes (the keys that double as Ins, End, Down, ... without Num Lock).
constexpr std::array<std::uint8_t, 10> kKeypadDigit = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                       0x4C, 0x4D, 0x47, 0x48, 0x49};

}  // namespace

std::optional<pc::KeyStroke> StrokeForAscii(std::uint8_t ch) {
  switch (ch) {
    case 0x00: return WithCtrl(0x03);  // Ctrl+2, the NUL key
    case 0x08: return Plain(pc::scan::kBackspace);
    case 0x09: return Plain(pc::scan::kTab);
    case 0x0D: return Plain(pc::scan::kEnter);
    case 0x1B: return Plain(pc::scan::kEsc);
    case 0x1C: return WithCtrl(0x2B);  // Ctrl+backslash
    case 0x1D: return WithCtrl(0x1B);  // Ctrl+]
    case 0x1E: return WithCtrl(0x07);  // Ctrl+6
    case 0x1F: return WithCtrl(0x0C);  // Ctrl+minus
    case 0x7F: return Plain(pc::scan::kBackspace);
    default: break;
  }
  // Borrows the scan code from the lower-case letter's entry. For 0x03 the index is 97 + 3 - 1 -
  // 32 = 67, the entry of 'c', which gives Ctrl with scan 0x2E.
  if (ch >= 0x01 && ch <= 0x1A) return WithCtrl(kPrintable['a' + ch - 1 - 0x20].scan);
  if (ch >= 0x20 && ch <= 0x7E) {
    const KeyOf& key = kPrintable[ch - 0x20];
    pc::KeyStroke k{key.scan};
    k.shift = key.shift;
    return k;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> AltKeypadScanCodes(std::uint8_t code) {
  std::vector<std::uint8_t> codes;
  // Every digit of 0 would be skipped as a leading zero, leaving a bare press and release of Alt.
  if (code == 0) return codes;
  codes.push_back(pc::scan::kAlt);
  // Hundreds, tens and units. Code 65 gives 0, 6, 5: the leading zero is dropped, and 0x4D and
  // 0x4C are each pressed and released between Alt down and Alt up. Code 105 keeps its inner zero,
  // because leading is already false by then.
  const int digits[3] = {code / 100, code / 10 % 10, code % 10};
  bool leading = true;
  for (int d : digits) {
    if (leading && d == 0) continue;
    leading = false;
    codes.push_back(kKeypadDigit[d]);
    codes.push_back(kKeypadDigit[d] | pc::scan::kBreakBit);
  }
  codes.push_back(pc::scan::kAlt | pc::scan::kBreakBit);
  return codes;
}

}  // namespace zx::host

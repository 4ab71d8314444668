/*
 * Turns key words into KeyBuffer values. KeyboardHook adds its own words to the BIOS key ring;
 * ReadKeyCode splits an extended key into two codes, keeping the second in the push-back slot;
 * GetKey joins them again, mixes in macro keys and leaves the buffer empty when there is no key.
 * WaitKey repeats GetKey until a key comes.
 */
#include "screen/keyboard.h"

#include <cctype>

#include "capture/macros.h"
#include "core/command_keys.h"
#include "core/terminal_loop.h"
#include "pc/bios.h"
#include "pc/pc.h"

namespace zx::screen {

bool biosKeyboard = true;

namespace {

namespace bda = pc::bios::bda;
constexpr std::uint16_t kSeg = pc::bios::kDataSegment;

// Holds one code, with -1 for none; a second push before a read replaces the first.
int pushBack = -1;
pc::InterruptHandler chainedKeyboardVector = nullptr;

struct HotKey {
  std::uint8_t result;
  std::uint8_t shiftMask;
  std::uint8_t scanCode;
};
// Ordered by scan code; a mask of 0 means no Shift, Ctrl or Alt.
// Make codes of the physical keys on port 0x60, and the shift bits of 0040:0017.
constexpr std::uint8_t kScanDown = 80, kScanF11 = 87, kScanF12 = 88;
constexpr std::uint8_t kShifts = 0x03, kCtrl = 0x04, kAlt = 0x08;
constexpr HotKey kHotKeyTable[9] = {
    {keycode::kCtrlDown, kCtrl, kScanDown}, {keycode::kF11, 0, kScanF11},      {171, kCtrl, kScanF11},
    {173, kAlt, kScanF11},                  {keycode::kShiftF11, kShifts, kScanF11}, {keycode::kF12, 0, kScanF12},
    {172, kCtrl, kScanF12},                 {keycode::kAltF12, kAlt, kScanF12}, {keycode::kShiftF12, kShifts, kScanF12},
};


}  // namespace

void KeyboardHook() {
  const std::uint8_t scan = pc::In(0x60);
  // Releasing a key sends its make code plus 128, so this test passes over releases as well.
  if (scan <= kScanF12) {
    const std::uint8_t flags = pc::Peek8(kSeg, bda::kShiftFlags);
    for (const HotKey& row : kHotKeyTable) {
      // Relies on the table's order: once a row's scan code is larger, no later row can match.
      if (row.scanCode > scan) break;
      if (row.scanCode != scan) continue;
      // A nonzero mask needs just one of its bits, so either Shift key will do. With Ctrl and Alt
      // both held, F11 takes the earlier Ctrl row, 171.
      const bool match = row.shiftMask == 0 ? (flags & (kShifts | kCtrl | kAlt)) == 0 : (flags & row.shiftMask) != 0;
      if (!match) continue;
      // The high byte 0x57 is kScanF11, by which ReadKeyCode knows these words. Ctrl-Down carries
      // it too: 0x57A4 is read as 0 and then 164.
      pc::bios::KeyRingPut(static_cast<std::uint16_t>(0x5700 | row.result));  // dropped when full
      break;
    }
  }
  if (chainedKeyboardVector) chainedKeyboardVector();
}

void InstallKeyboardHook() {
  const pc::InterruptHandler current = pc::GetVector(0x09);
  // Chaining the hook to itself would make it call itself without end.
  if (current == KeyboardHook) return;
  chainedKeyboardVector = current;
  pc::SetVector(0x09, KeyboardHook);
}

bool KeyAvailableRaw() {
  if (biosKeyboard) return pc::bios::KeyAvailable();
  pc::ServicePoint();
  return !pc::bios::KeyRingEmpty();
}

std::uint16_t ReadKeyRaw() {
  if (biosKeyboard) return pc::bios::ReadKey();
  std::uint16_t word = 0;
  while (!pc::bios::KeyRingTake(word)) pc::Idle(pc::kNever);
  return word;
}

bool KeyPending() { return pushBack >= 0 || KeyAvailableRaw(); }

void PushBackCode(int code) { pushBack = code; }

int ReadKeyCode() {
  if (pushBack >= 0) {
    const int code = pushBack;
    pushBack = -1;
    return code;
  }
  const std::uint16_t word = ReadKeyRaw();
  const std::uint8_t c = word & 0xFF, s = word >> 8;
  // An extended key takes two calls: the word 0x4B00 for Left returns 0 now and 75 next time.
  if (c == 0 || c == 0xE0) {
    pushBack = s;
    return c;
  }
  if ((s == kScanF11 || s == kScanF12) && c > 0xA0 && c < 0xC0) {
    pushBack = c;
    return 0;
  }
  return c;
}

int FunctionKeyMacro(std::uint8_t code) {
  // Macros 0..9 are F1..F10, 10..39 their Shift, Ctrl and Alt forms, 40..47 F11 and F12 with theirs.
  if (code >= keycode::kF1 && code <= keycode::kF10) return code - keycode::kF1;
  // Codes 84 to 113 map to 10 to 39, so kShiftF1 gives 10 and kAltF10 gives 39.
  if (code >= keycode::kShiftF1 && code <= keycode::kAltF10) return code - keycode::kShiftF1 + 10;
  if (code >= keycode::kF11 && code <= keycode::kAltF12) return code - keycode::kF11 + 40;
  return -1;
}

void GetKey(KeyBuffer& key) {
  for (;;) {
    key.Clear();
    // A macro key comes before the keyboard. While a macro file plays the keyboard is read as
    // well: a typed key takes the place of the macro's key, and Esc stops the file.
    capture::NextMacroKey(key);
    const bool filePlaying = capture::KeyMacroFilePlaying();
    if ((key.empty() || filePlaying) && KeyPending()) {
      const int c = ReadKeyCode();
      if (filePlaying && c == 27) {
        capture::StopKeyMacroFile();
        continue;
      }
      if ((c == 0 || c == 0xE0) && KeyPending()) {
        key.SetExtended(static_cast<std::uint8_t>(ReadKeyCode()), c == 0 ? 27 : 0xE0);
      } else {
        key.SetChar(static_cast<std::uint8_t>(c));
      }
    }
    if (!key.empty()) capture::RecordKey(key);
    core::IdleHousekeeping(!key.empty());
    if (!key.extended() || core::doorwayMode) return;
    const int macro = FunctionKeyMacro(key.code());
    // When a macro starts, the loop goes round to fetch a key from it, and the function key itself
    // is not returned.
    if (macro < 0 || !capture::StartFunctionKeyMacro(macro)) return;
  }
}

void WaitKey(KeyBuffer& key) {
  for (;;) {
    GetKey(key);
    if (!key.empty()) return;
    core::IdleWait();
  }
}

bool DelayOrKey(int units) {
  pc::Delay(static_cast<pc::Micros>(units) * pc::kMillisecond);
  return KeyPending();
}

void FlushKeys(int units) {
  // Ends only when a whole wait passes and no key is pending after it, so keys that keep arriving
  // prolong the flush.
  while (DelayOrKey(units))
    while (KeyPending()) ReadKeyCode();
}

std::uint8_t WaitKeyTimeout(int hundredths) {
  // Steps of 82 units; 10 units are about one hundredth of a second.
  const pc::Micros deadline = pc::Now() + static_cast<pc::Micros>(hundredths) * 10 * pc::kMillisecond;
  KeyBuffer key;
  while (pc::Now() < deadline) {
    GetKey(key);
    // An extended key is reported by its lead byte, so one with lead 27 looks the same as Esc.
    if (!key.empty()) return static_cast<std::uint8_t>(std::toupper(key.character()));
    pc::Delay(82 * pc::kMillisecond);
  }
  return 'Y';
}

}  // namespace zx::screen

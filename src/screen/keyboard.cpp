#include "screen/keyboard.h"

#include <cctype>

#include "pc/bios.h"
#include "pc/pc.h"

namespace zx::screen {

KeyboardHooks keyboardHooks;
bool biosKeyboard = true;

namespace {

namespace bda = pc::bios::bda;
constexpr std::uint16_t kSeg = pc::bios::kDataSegment;

int pushBack = -1;
pc::InterruptHandler chainedKeyboardVector = nullptr;

struct HotKey {
  std::uint8_t result;
  std::uint8_t shiftMask;
  std::uint8_t scanCode;
};
// Ordered by scan code; a mask of 0 means no Shift, Ctrl or Alt.
constexpr HotKey kHotKeyTable[9] = {
    {164, 0x04, 80}, {167, 0, 87}, {171, 0x04, 87}, {173, 0x08, 87}, {169, 0x03, 87},
    {168, 0, 88},    {172, 0x04, 88}, {174, 0x08, 88}, {170, 0x03, 88},
};

std::uint16_t NextSlot(std::uint16_t offset) {
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= bda::kKeyBufferEnd ? bda::kKeyBufferStart : offset;
}

void Housekeeping(bool activity) {
  if (keyboardHooks.idleHousekeeping) keyboardHooks.idleHousekeeping(activity);
}

bool Doorway() { return keyboardHooks.doorwayMode && keyboardHooks.doorwayMode(); }

}  // namespace

void KeyboardHook() {
  const std::uint8_t scan = pc::In(0x60);
  if (scan <= 88) {
    const std::uint8_t flags = pc::Peek8(kSeg, bda::kShiftFlags);
    for (const HotKey& row : kHotKeyTable) {
      if (row.scanCode > scan) break;
      if (row.scanCode != scan) continue;
      const bool match = row.shiftMask == 0 ? (flags & 0x0F) == 0 : (flags & row.shiftMask) != 0;
      if (!match) continue;
      const std::uint16_t head = pc::Peek16(kSeg, bda::kKeyHead);
      const std::uint16_t tail = pc::Peek16(kSeg, bda::kKeyTail);
      const bool full = static_cast<std::uint16_t>(tail + 2) == head ||
                        (tail == bda::kKeyBufferEnd - 2 && head == bda::kKeyBufferStart);
      if (!full) {
        pc::Poke16(kSeg, tail, static_cast<std::uint16_t>(0x5700 | row.result));
        pc::Poke16(kSeg, bda::kKeyTail, NextSlot(tail));
      }
      break;
    }
  }
  if (chainedKeyboardVector) chainedKeyboardVector();
}

void InstallKeyboardHook() {
  const pc::InterruptHandler current = pc::GetVector(0x09);
  if (current == KeyboardHook) return;
  chainedKeyboardVector = current;
  pc::SetVector(0x09, KeyboardHook);
}

bool KeyAvailableRaw() {
  if (biosKeyboard) return pc::bios::KeyAvailable();
  pc::ServicePoint();
  return pc::Peek16(kSeg, bda::kKeyHead) != pc::Peek16(kSeg, bda::kKeyTail);
}

std::uint16_t ReadKeyRaw() {
  if (biosKeyboard) return pc::bios::ReadKey();
  while (pc::Peek16(kSeg, bda::kKeyHead) == pc::Peek16(kSeg, bda::kKeyTail)) pc::Idle(pc::kNever);
  pc::InterruptsOff off;
  const std::uint16_t head = pc::Peek16(kSeg, bda::kKeyHead);
  const std::uint16_t word = pc::Peek16(kSeg, head);
  pc::Poke16(kSeg, bda::kKeyHead, NextSlot(head));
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
  if (c == 0 || c == 0xE0) {
    pushBack = s;
    return c;
  }
  if ((s == 87 || s == 88) && c > 0xA0 && c < 0xC0) {
    pushBack = c;
    return 0;
  }
  return c;
}

void GetKey(KeyBuffer& key) {
  for (;;) {
    key.Clear();
    if (keyboardHooks.macroPlayer) keyboardHooks.macroPlayer(key);
    const bool filePlaying = keyboardHooks.keyMacroFilePlaying && keyboardHooks.keyMacroFilePlaying();
    if ((key.empty() || filePlaying) && KeyPending()) {
      const int c = ReadKeyCode();
      if (filePlaying && c == 27) {
        if (keyboardHooks.stopKeyMacroFile) keyboardHooks.stopKeyMacroFile();
        continue;
      }
      if ((c == 0 || c == 0xE0) && KeyPending()) {
        key.SetExtended(static_cast<std::uint8_t>(ReadKeyCode()), c == 0 ? 27 : 0xE0);
      } else {
        key.SetChar(static_cast<std::uint8_t>(c));
      }
    }
    if (!key.empty() && keyboardHooks.recorder) keyboardHooks.recorder(key);
    Housekeeping(!key.empty());
    if (!key.extended() || Doorway()) return;
    const int code = key.code();
    int macro = -1;
    if (code >= 59 && code <= 68) macro = code - 59;
    else if (code >= 84 && code <= 113) macro = code - 74;
    else if (code >= 167 && code <= 174) macro = code - 127;
    if (macro < 0 || keyboardHooks.startFunctionKeyMacro == nullptr) return;
    keyboardHooks.startFunctionKeyMacro(macro);
  }
}

void WaitKey(KeyBuffer& key) {
  for (;;) {
    GetKey(key);
    if (!key.empty()) return;
    if (keyboardHooks.idleWait) keyboardHooks.idleWait();
  }
}

bool DelayOrKey(int units) {
  pc::Delay(static_cast<pc::Micros>(units) * pc::kMillisecond);
  return KeyPending();
}

void FlushKeys(int units) {
  while (DelayOrKey(units))
    while (KeyPending()) ReadKeyCode();
}

std::uint8_t WaitKeyTimeout(int hundredths) {
  // Steps of 82 units; 10 units are about one hundredth of a second.
  const pc::Micros deadline = pc::Now() + static_cast<pc::Micros>(hundredths) * 10 * pc::kMillisecond;
  KeyBuffer key;
  while (pc::Now() < deadline) {
    GetKey(key);
    if (!key.empty()) return static_cast<std::uint8_t>(std::toupper(key.character()));
    pc::Delay(82 * pc::kMillisecond);
  }
  return 'Y';
}

const KeyName kKeyNameTable[19] = {
    {"UP", {27, 72}, 2},    {"DOWN", {27, 80}, 2}, {"LEFT", {27, 75}, 2},   {"RIGHT", {27, 77}, 2},
    {"HOME", {27, 71}, 2},  {"END", {27, 79}, 2},  {"PGUP", {27, 73}, 2},   {"PGDN", {27, 81}, 2},
    {"INS", {27, 82}, 2},   {"DEL", {27, 83}, 2},  {"BS", {8, 0}, 1},       {"ESC", {27, 0}, 1},
    {"TAB", {9, 0}, 1},     {"BTAB", {27, 15}, 2}, {"^END", {27, 117}, 2},  {"^PRT", {27, 114}, 2},
    {"NUL", {27, 255}, 2},  {"^DOWN", {27, 164}, 2}, {"^HOME", {27, 119}, 2},
};

std::uint8_t AltKeyCode(char c) {
  static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (u >= 'A' && u <= 'Z') return kLetters[u - 'A'];
  if (u >= '1' && u <= '9') return static_cast<std::uint8_t>(120 + (u - '1'));
  switch (u) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '>': return 152;
    case '.': return 153;
    case '<': return 154;
    case '/': return 155;
    case ';': return 156;
    default: return 0;
  }
}

}  // namespace zx::screen

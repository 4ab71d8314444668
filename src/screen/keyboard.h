// The program's key stream: keys through the BIOS or straight from its buffer, the keyboard hook that
// makes codes for keys older BIOSes do not report, a one-code push-back slot, and GetKey, the
// non-blocking reader every loop of the program polls.
#pragma once

#include <cstdint>
#include <string_view>

namespace zx::screen {

// Extended key codes: the BIOS scan codes of the keys the program uses, and its own codes for keys the
// keyboard hook adds (F11, F12 and their shifts, Ctrl-Down).
namespace keycode {
constexpr std::uint8_t kShiftTab = 15, kAltQ = 16, kAltW = 17, kAltE = 18, kAltR = 19, kAltT = 20, kAltY = 21,
                       kAltU = 22, kAltI = 23, kAltO = 24, kAltP = 25, kAltA = 30, kAltS = 31, kAltD = 32,
                       kAltF = 33, kAltG = 34, kAltH = 35, kAltJ = 36, kAltK = 37, kAltL = 38, kAltZ = 44,
                       kAltX = 45, kAltC = 46, kAltV = 47, kAltB = 48, kAltN = 49, kAltM = 50;
constexpr std::uint8_t kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
                       kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kShiftF1 = 84,
                       kAltF10 = 113, kCtrlPrtSc = 114, kCtrlEnd = 117, kCtrlHome = 119;
constexpr std::uint8_t kAlt1 = 120, kAlt2 = 121, kAlt3 = 122, kAlt4 = 123, kAlt5 = 124, kAlt6 = 125,
                       kAlt7 = 126, kAlt8 = 127, kAlt9 = 128, kAlt0 = 129, kAltMinus = 130, kAltEquals = 131;
constexpr std::uint8_t kDoorwayAlt = 150, kAltGreater = 152, kAltPeriod = 153, kAltLess = 154,
                       kAltSlash = 155, kAltSemicolon = 156, kCtrlDown = 164, kF11 = 167, kF12 = 168,
                       kShiftF11 = 169, kShiftF12 = 170, kAltF12 = 174, kNul = 255;
}  // namespace keycode

// A key as GetKey delivers it: nothing, one character, or ESC (or 0xE0) followed by an extended code.
struct KeyBuffer {
  std::uint8_t bytes[2] = {0, 0};
  std::uint8_t length = 0;

  bool empty() const { return length == 0; }
  bool extended() const { return length == 2; }
  std::uint8_t character() const { return bytes[0]; }
  std::uint8_t code() const { return bytes[1]; }
  void Clear() { length = 0; }
  void SetChar(std::uint8_t c) {
    bytes[0] = c;
    length = 1;
  }
  void SetExtended(std::uint8_t code, std::uint8_t lead = 27) {
    bytes[0] = lead;
    bytes[1] = code;
    length = 2;
  }
};

// Setting BK: read keys through the BIOS (TRUE) or straight from its buffer.
extern bool biosKeyboard;

bool KeyAvailableRaw();
std::uint16_t ReadKeyRaw();
bool KeyPending();
int ReadKeyCode();
// The function-key macro (0..47) an extended key plays, or -1.
int FunctionKeyMacro(std::uint8_t code);
void GetKey(KeyBuffer& key);
void WaitKey(KeyBuffer& key);
bool DelayOrKey(int units);
void FlushKeys(int units);
// Upper-cased key, or 'Y' when the time ran out.
std::uint8_t WaitKeyTimeout(int hundredths);
void PushBackCode(int code);

// The INT 09h handler installed while the port is open.
void KeyboardHook();
void InstallKeyboardHook();


}  // namespace zx::screen

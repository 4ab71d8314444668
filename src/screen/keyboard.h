// The program's key stream: keys through the BIOS or straight from its buffer, the keyboard hook that
// makes codes for keys older BIOSes do not report, a one-code push-back slot, and GetKey, the
// non-blocking reader every loop of the program polls.
#pragma once

#include <cstdint>
#include <string_view>

namespace zx::screen {

// Extended key codes of the program's own, made by the keyboard hook or this machine's BIOS.
namespace keycode {
constexpr std::uint8_t kShiftTab = 15, kAltQ = 16, kAltX = 45, kF1 = 59, kF10 = 68, kHome = 71, kUp = 72,
                       kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82,
                       kDel = 83, kCtrlPrtSc = 114, kCtrlEnd = 117, kCtrlHome = 119, kAlt1 = 120,
                       kAlt0 = 129, kAltMinus = 130, kAltEquals = 131, kDoorwayAlt = 150, kCtrlDown = 164,
                       kF11 = 167, kF12 = 168, kNul = 255;
}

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

// Where the macro machinery and the terminal loop plug in.
struct KeyboardHooks {
  // Puts the next key of a playing macro or keyboard-macro file into the buffer.
  void (*macroPlayer)(KeyBuffer& key) = nullptr;
  bool (*keyMacroFilePlaying)() = nullptr;
  void (*stopKeyMacroFile)() = nullptr;
  void (*recorder)(const KeyBuffer& key) = nullptr;
  void (*startFunctionKeyMacro)(int number) = nullptr;
  bool (*doorwayMode)() = nullptr;
  void (*idleHousekeeping)(bool activity) = nullptr;
  // Called when a wait found nothing to do: lets the machine sleep until something is due.
  void (*idleWait)() = nullptr;
};
extern KeyboardHooks keyboardHooks;

// Setting BK: read keys through the BIOS (TRUE) or straight from its buffer.
extern bool biosKeyboard;

bool KeyAvailableRaw();
std::uint16_t ReadKeyRaw();
bool KeyPending();
int ReadKeyCode();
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

struct KeyName {
  std::string_view name;
  std::uint8_t bytes[2];
  std::uint8_t length;
};
extern const KeyName kKeyNameTable[19];
// The Alt-key code for the macro notation "@c", or 0.
std::uint8_t AltKeyCode(char c);

}  // namespace zx::screen

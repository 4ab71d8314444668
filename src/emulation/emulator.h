// The interpreter of what the line sends: every received character passes through EmulateChar, which
// writes it on the terminal area of the screen or acts on it (ANSI, VT100 or VT52, and ANSI music).
#pragma once

#include <cstdint>

namespace zx::emulation {

enum : std::uint8_t { kAnsi = 0, kVt100 = 1, kVt52 = 2 };

extern std::uint8_t emulationMode;
extern int terminalRows;  // 24 with the status line, 25 without
extern int regionTop, regionBottom;
extern bool newlineMode;
extern bool cursorKeyMode;
extern bool keypadMode;
extern bool showControls;
extern bool originMode;
extern bool autoWrap;
extern bool insertMode;

// Where shown characters are copied (capture, log printer) and answers go to the line.
struct EmulatorHooks {
  void (*captureChar)(std::uint8_t c) = nullptr;
  void (*printChar)(std::uint8_t c) = nullptr;  // the log printer's copy of what is shown
  void (*sendText)(const char* text) = nullptr;
  void (*beep)() = nullptr;
  // Plays the ENQ answer-back through the function-key macro player; without it the text is sent.
  void (*playAnswerBack)(const char* text) = nullptr;
  // ESC { b: the host is about to drop the line on purpose.
  void (*skipDisconnectOnce)() = nullptr;
};
extern EmulatorHooks emulatorHooks;

void ResetEmulation();
void EmulateChar(std::uint8_t c);
// The terminal area as the current text window, in the emulator's colours.
void SelectTerminalWindow();
// After something else used the screen: the text window the emulator writes in, chosen by where the
// cursor is (the scrolling region when it is inside it).
void SyncTerminalWindow();

}  // namespace zx::emulation

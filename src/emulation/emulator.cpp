// Plain text for now: printable characters and the basic controls. The ANSI, VT100 and VT52 sequence
// interpreter replaces this file.
#include "emulation/emulator.h"

#include "config/config_record.h"
#include "screen/console.h"

namespace zx::emulation {

std::uint8_t emulationMode = kAnsi;
int terminalRows = 24;
int regionTop = 1, regionBottom = 24;
bool newlineMode = false;
bool cursorKeyMode = false;
bool keypadMode = false;
bool showControls = false;
bool originMode = false;
bool autoWrap = true;
EmulatorHooks emulatorHooks;

void SelectTerminalWindow() {
  screen::SetTextWindow(1, regionTop, 80, regionBottom);
  screen::SetColours(config::settings.FG, config::settings.BG);
}

void ResetEmulation() {
  newlineMode = cursorKeyMode = keypadMode = originMode = false;
  autoWrap = config::derived.autoWrap;
  regionTop = 1;
  regionBottom = terminalRows;
}

void EmulateChar(std::uint8_t c) {
  if (showControls) {
    if (c == 255) {
      screen::PutChar(' ');
    } else if (c < 32) {
      screen::PutChar('^');
      screen::PutChar(static_cast<std::uint8_t>(c + 64));
    } else {
      screen::PutChar(c);
    }
    return;
  }
  switch (c) {
    case 0: case 17: case 19: case 26: case 127:
      return;
    case 7:
      if (emulatorHooks.beep) emulatorHooks.beep();
      return;
    case 10:
      screen::LineFeed();
      return;
    case 8: case 13:
      screen::PutChar(c);
      return;
    default:
      if (c < 32 && c != 9) return;
      if (c == 9) {
        const int col = screen::WhereX();
        const int next = ((col - 1) / 8 + 1) * 8 + 1;
        for (int i = col; i < next && i <= 80; ++i) screen::PutChar(' ');
        return;
      }
      screen::PutChar(c == 255 ? ' ' : c);
      if (emulatorHooks.captureChar) emulatorHooks.captureChar(c);
      if (emulatorHooks.printChar) emulatorHooks.printChar(c);
  }
}

}  // namespace zx::emulation

// The emulator's state and its reset.
#include "emulation/emulator.h"
#include "emulation/terminal_output.h"

#include <cstring>

#include "config/config_record.h"
#include "emulation/emulator_state.h"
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
bool insertMode = false;
EmulatorHooks emulatorHooks;
EmulatorState state;

bool Sequence::textIs(const char* s) const {
  const std::size_t n = std::strlen(s);
  return static_cast<std::size_t>(length) == n && std::memcmp(text.data(), s, n) == 0;
}

void StartSequence() {
  Sequence& s = state.sequence;
  s.introducer = ' ';
  s.length = 0;
  s.params[0] = 0;
  s.paramCount = 1;
  s.vt52AddressLeft = 0;
  state.inSequence = true;
}

void EndSequence() { state.inSequence = false; }

void RecomputeColourMap() {
  Colours& c = state.colours;
  for (int i = 0; i < 8; ++i) c.map[static_cast<std::size_t>(i)] = i + c.boldOffset + c.blinkOffset;
}

void SelectTerminalWindow() {
  screen::SetTextWindow(1, regionTop, 80, regionBottom);
  screen::SetColours(config::settings.FG, config::settings.BG);
}

void SyncTerminalWindow() { SyncWindow(); }

void ResetEmulation() {
  state.colours = Colours{};
  RecomputeColourMap();
  state.charsetG0 = state.charsetG1 = state.activeCharset = 0;
  originMode = insertMode = newlineMode = cursorKeyMode = keypadMode = false;
  state.justWrapped = state.inSequence = state.printOn = false;
  state.displayOn = true;
  autoWrap = config::derived.autoWrap;
  regionTop = 1;
  regionBottom = terminalRows;
  state.tabStops.fill(false);
  for (int column = 1; column <= kTabEnd; column += 8) state.tabStops[static_cast<std::size_t>(column)] = true;
  screen::SetColours(config::settings.FG, config::settings.BG);
}

}  // namespace zx::emulation

// The emulator's state and its reset.
#include "emulation/emulator.h"
#include "emulation/terminal_output.h"

#include <cstring>

#include "config/config_record.h"
#include "emulation/emulator_state.h"
#include "screen/console.h"

namespace zx::emulation {

EmulatorState state;

// The length must agree first, because text is not NUL-terminated and may hold leftovers beyond
// length. A mere prefix does not match: "?5" differs from "?55".
bool Sequence::textIs(const char* s) const {
  const std::size_t n = std::strlen(s);
  return static_cast<std::size_t>(length) == n && std::memcmp(text.data(), s, n) == 0;
}

void StartSequence() {
  Sequence& s = state.sequence;
  s.introducer = ' ';
  s.length = 0;
  // Only the first parameter is cleared. Older values stay in the arrays, so readers must go by
  // length and paramCount, as param() does.
  s.params[0] = 0;
  s.paramCount = 1;
  s.vt52AddressLeft = 0;
  s.unsupported = false;
  state.inSequence = true;
}

void EndSequence() { state.inSequence = false; }

void RecomputeColourMap() {
  Colours& c = state.colours;
  // With bold at 8 and blink at 128, colour 4 maps to 140.
  for (int i = 0; i < 8; ++i) c.map[static_cast<std::size_t>(i)] = i + c.boldOffset + c.blinkOffset;
}

std::uint8_t Mode() { return state.mode; }
void SetMode(std::uint8_t mode) { state.mode = mode; }

int TerminalRows() { return state.terminalRows; }
void SetTerminalRows(int rows) {
  // Compared before terminalRows changes: going from 24 to 25 rows, region 1-24 becomes 1-25 while
  // 5-20 stays.
  if (state.regionBottom == state.terminalRows) state.regionBottom = rows;
  state.terminalRows = rows;
}

int RegionTop() { return state.regionTop; }
int RegionBottom() { return state.regionBottom; }
// Only records the margins; the text window follows when SelectTerminalWindow or another window
// call applies them.
void SetRegion(int top, int bottom) {
  state.regionTop = top;
  state.regionBottom = bottom;
}
void ResetRegion() {
  state.regionTop = 1;
  state.regionBottom = state.terminalRows;
  state.originMode = false;
}
void SetOriginMode(bool on) { state.originMode = on; }
void SetAutoWrap(bool on) { state.autoWrap = on; }

bool NewlineMode() { return state.newlineMode; }
bool CursorKeyMode() { return state.cursorKeyMode; }

bool ShowControls() { return state.showControls; }
void ToggleShowControls() { state.showControls = !state.showControls; }

void SelectTerminalWindow() {
  screen::SetTextWindow(1, state.regionTop, 80, state.regionBottom);
  screen::SetColours(config::settings.FG, config::settings.BG);
}

void SyncTerminalWindow() { SyncWindow(); }

// The emulation in force, the row count, showControls and the saved cursor survive this reset.
void ResetEmulation() {
  state.colours = Colours{};
  RecomputeColourMap();
  state.charsetG0 = state.charsetG1 = state.activeCharset = 0;
  state.originMode = state.insertMode = state.newlineMode = state.cursorKeyMode = state.keypadMode = false;
  state.justWrapped = state.wrapPending = state.inSequence = state.printOn = false;
  state.displayOn = true;
  state.autoWrap = config::derived.autoWrap;
  state.regionTop = 1;
  state.regionBottom = state.terminalRows;
  state.tabStops.fill(false);
  // Stops fall at 1, 9, 17 and so on to 73, and the last step also sets the end marker at 81.
  for (int column = 1; column <= kTabEnd; column += 8) state.tabStops[static_cast<std::size_t>(column)] = true;
  screen::SetColours(config::settings.FG, config::settings.BG);
}

}  // namespace zx::emulation

/*
 * Places the cursor and sends shown characters to the screen, the printer and the capture buffer.
 * Positions are in screen coordinates, while the console counts from the corner of its text
 * window, so PlaceCursor converts and also picks the window, region or whole area, that later line
 * feeds scroll. Switching the display off stops only the screen output; the copies go on.
 */
#include "emulation/terminal_output.h"

#include <algorithm>

#include "capture/capture_buffer.h"
#include "config/config_record.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "pc/bios.h"
#include "screen/console.h"

namespace zx::emulation {
namespace {

constexpr int kScreenRows = 25;

bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }

void UseWindow(const Rows& rows) {
  const screen::TextWindow w = screen::textWindow();
  if (w.left == 1 && w.right == kColumns && w.top == rows.top && w.bottom == rows.bottom) return;
  screen::SetTextWindow(1, rows.top, kColumns, rows.bottom);
}

}  // namespace

Rows AreaRows() { return Rows{1, std::clamp(state.terminalRows, 1, kScreenRows)}; }

Rows RegionRows() {
  const int top = std::clamp(state.regionTop, 1, kScreenRows);
  // Using top as the lower limit keeps the region from turning inside out: 30 and 10 become 25 and
  // 25.
  return Rows{top, std::clamp(state.regionBottom, top, kScreenRows)};
}

int CursorColumn() { return screen::textWindow().left + screen::WhereX() - 1; }
int CursorRow() { return screen::textWindow().top + screen::WhereY() - 1; }

void PlaceCursor(int column, int row) {
  const Rows area = AreaRows(), region = RegionRows();
  column = std::clamp(column, 1, kColumns);
  row = std::clamp(row, 1, std::max(area.bottom, region.bottom));
  // With an area of 1..24 and a region of 5..20, row 10 selects the region and becomes window row
  // 6; row 22 selects the area and stays 22.
  const Rows window = row >= region.top && row <= region.bottom ? region : area;
  UseWindow(window);
  screen::GotoXY(column, row - window.top + 1);
}

void SyncWindow() { PlaceCursor(CursorColumn(), CursorRow()); }

void PrintByte(std::uint8_t c) {
  pc::bios::PrintChar(c);
  if (c != '\n' || !FlagOn(config::settings.PG)) return;
  // A setting of 0 counts as 1, a form feed after each line.
  if (++state.printedLines >= std::max<int>(config::settings.LP, 1)) {
    state.printedLines = 0;
    pc::bios::PrintChar('\f');
  }
}

void CopyOut(std::uint8_t c) {
  if (state.printOn) {
    PrintByte(c);
  } else if (core::LogPrinterOn()) {
    pc::bios::PrintChar(c);
  }
  capture::CaptureChar(c);
}

void OrdinaryOutput(std::uint8_t c) {
  if (state.displayOn) screen::PutChar(c);
  CopyOut(c);
}

void CarriageReturn() {
  if (state.displayOn) screen::PutChar('\r');
  CopyOut('\r');
}

namespace {

void ScreenLineFeed() {
  // The VT emulations open new lines in the online colours.
  const bool online = state.mode != kAnsi;
  const int fg = screen::foregroundColour(), bg = screen::backgroundColour();
  if (online) screen::SetColours(config::settings.FG, config::settings.BG);
  screen::LineFeed();
  if (online) screen::SetColours(fg, bg);
  // The line feed may have carried the cursor from above the region into it, so the window is
  // chosen again.
  SyncWindow();
}

}  // namespace

void LineFeed(bool carriageReturn) {
  if (carriageReturn) CarriageReturn();
  if (state.displayOn) ScreenLineFeed();
  CopyOut('\n');
}

// Does not look at displayOn; callers test it first.
void WrapLine() {
  screen::PutChar('\r');
  ScreenLineFeed();
}

void PrintScreen() {
  // Ends a partly printed line first. With paging on, the whole screen adds 26 lines to the count.
  PrintByte('\r');
  PrintByte('\n');
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // The low byte of a cell is its character; a zero prints as a blank so that the columns stay
      // aligned.
      const std::uint8_t c = static_cast<std::uint8_t>(screen::CellAt(column, row) & 0xFF);
      PrintByte(c == 0 ? ' ' : c);
    }
    PrintByte('\r');
    PrintByte('\n');
  }
}

}  // namespace zx::emulation

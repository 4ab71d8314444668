/*
 * Steps out to the whole 80 by 25 screen and back. SaveAndUseFullScreen and RestoreTextWindow
 * share one saved cursor position, so a second save before the restore replaces the first.
 */
#include "screen/full_screen.h"

#include "emulation/emulator.h"

#include <algorithm>

#include "config/config_record.h"
#include "pc/bios.h"
#include "screen/console.h"
#include "screen/windows.h"

namespace zx::screen {
namespace {

int savedColumn = 0, savedRow = 0;  // BIOS, 0-based

}  // namespace

void SaveAndUseFullScreen() {
  pc::bios::GetCursorPosition(savedColumn, savedRow);
  SetTextWindow(1, 1, 80, 25);
  SetColours(config::settings.FG, config::settings.BG);
  pc::bios::SetCursorPosition(savedColumn, savedRow);
}

void RestoreTextWindow() {
  int top, bottom;
  TerminalAreaRows(top, bottom);
  if (windowDepth > 0) {
    SetTextWindow(windowState.left, windowState.top, windowState.right, windowState.bottom);
    SetColours(windowState.foreground, windowState.background);
  } else {
    SetTextWindow(1, top, 80, bottom);
    SetColours(config::settings.FG, config::settings.BG);
  }
  // The saved row is 0-based and bottom is 1-based: with bottom 24, a cursor saved on row 24 goes
  // back to row 23.
  pc::bios::SetCursorPosition(savedColumn, std::min(savedRow, bottom - 1));
  if (windowDepth == 0) emulation::SyncTerminalWindow();
}

void ClearStatusArea(int width, int column) {
  int top, bottom;
  TerminalAreaRows(top, bottom);
  if (bottom >= 25) return;  // the terminal has row 25: no status line
  // The background fills bits 4 to 6, and 0x8F keeps TF out of them: TB 1 and TF 15 give 0x1F.
  const auto attr = static_cast<std::uint8_t>(((config::settings.TB & 7) << 4) | (config::settings.TF & 0x8F));
  for (int col = column; col < column + width && col <= 80; ++col) PutCellAt(col, 25, ' ', attr);
}

}  // namespace zx::screen

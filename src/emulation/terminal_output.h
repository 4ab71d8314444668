// The emulator's side of the console: where the cursor is on the terminal area, which text window it is
// in (the scrolling region, or the whole area while the cursor is outside the region), and the output of
// shown characters to the screen, the printer and the capture buffer.
#pragma once

#include <cstdint>

namespace zx::emulation {

struct Rows {
  int top = 1, bottom = 24;
};

// The terminal area and the scrolling region, clamped to the screen.
Rows AreaRows();
Rows RegionRows();

// The cursor in screen coordinates.
int CursorColumn();
int CursorRow();
// Moves the cursor to a screen position (clamped to the area) and makes the window the region when the
// row lies inside it, else the whole area.
void PlaceCursor(int column, int row);
// The text window that contains the cursor's row, the cursor kept.
void SyncWindow();

// A shown character: on the screen when the display is on, printed when print is on, captured.
void OrdinaryOutput(std::uint8_t c);
// A copy for the printer and the capture buffer only (TAB blanks, FF, line ends).
void CopyOut(std::uint8_t c);
void PrintByte(std::uint8_t c);
// Down one row (scrolling the window at its bottom), optionally to column 1 first.
void LineFeed(bool carriageReturn);
// The wrap after column 80: column 1 of the next row on the screen, nothing copied.
void WrapLine();
void CarriageReturn();
// The screen to the printer, row by row, as the BIOS print-screen does.
void PrintScreen();

}  // namespace zx::emulation

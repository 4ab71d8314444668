// The console layer: every text the program shows goes through a current text window (a rectangle that
// clips and scrolls) in a current colour pair. Positions are 1-based, relative to the text window.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace zx::screen {

struct TextWindow {
  int left = 1, top = 1, right = 80, bottom = 24;  // inner rectangle, screen coordinates
};

// The output path: straight into video memory, or through the BIOS video service.
enum class OutputPath { kDirectVideo, kBios };

void SetOutputPath(OutputPath path);
OutputPath outputPath();

void SetTextWindow(int left, int top, int right, int bottom);
TextWindow textWindow();
// Keeps foreground AND 0x8F (blink kept) and background AND 7.
void SetColours(int foreground, int background);
int foregroundColour();
int backgroundColour();
std::uint8_t currentAttribute();

void ClearWindow();
void ClearToEndOfLine();
void GotoXY(int column, int row);
int WhereX();
int WhereY();
// Control characters: CR, "\n" (a new line: column 1 of the next row, scrolling at the bottom of the
// window), BS, BEL (core::Beep); everything else is shown.
void PutChar(std::uint8_t c);
// A line feed alone, as a terminal does for a received LF: the next row, the same column.
void LineFeed();
void PutText(std::string_view text);
void PrintFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VPrintFormatted(const char* format, va_list args);
void NewLine();

// Shown at a position of the current window.
void ShowAt(int column, int row, std::string_view text);
// Formatted and shown at a position of the current window.
void PrintAt(int column, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// One cell at a screen position (1-based), by the output path in force; the cursor and the text window
// stay as they are, so nothing wraps or scrolls.
void PutCellAt(int column, int row, std::uint8_t c, std::uint8_t attr);
void ClearLineAt(int column, int row);

// Scrolls the text window up or down by n lines (new lines blank in the current colours).
void ScrollWindowUp(int lines);
void ScrollWindowDown(int lines);

// Editing at the cursor for the terminal emulator; the cursor does not move and nothing leaves the window.
// Writes c at the cursor in the current colours.
void WriteAtCursor(std::uint8_t c);
// Shifts the rest of the row right by one (its last character drops off) and writes c at the cursor.
void InsertAtCursor(std::uint8_t c);
// Removes n characters at the cursor; the rest of the row moves left and blanks enter at the right,
// keeping the attributes those cells had.
void DeleteAtCursor(int n);
// Blanks from the window's left edge up to and including the cursor, in the current colours.
void ClearToStartOfLine();
// Inserts or deletes n lines at the cursor's row; the rows from there to the window bottom move.
void InsertLines(int n);
void DeleteLines(int n);

// The cell at a screen position (1-based), for tests and screen copies: attribute << 8 | character.
std::uint16_t CellAt(int column, int row);

}  // namespace zx::screen

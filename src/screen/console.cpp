/*
 * Draws text into a rectangle of an 80 by 25 screen, in one current colour pair. The window,
 * colours and output path are shared file-wide state, but the cursor is not: it lives in the BIOS
 * alone, so operations read it from there, work in 1-based screen coordinates and put it back or
 * move it on. Printed text funnels through PutCode, which handles control characters, wrapping and
 * scrolling. The output path decides only how single cells are written; scrolling uses the BIOS
 * and CellAt reads video memory on either path.
 */
#include "screen/console.h"

#include <algorithm>
#include <cstdio>

#include "core/sounds.h"
#include "pc/bios.h"
#include "pc/pc.h"

namespace zx::screen {
namespace {

struct ConsoleState {
  OutputPath path = OutputPath::kBios;
  TextWindow window;
  int foreground = 7;
  int background = 0;
};

ConsoleState console;

constexpr int kScreenColumns = 80, kScreenRows = 25;
// Internal code for a bare line feed, as received from the line.
constexpr int kLineFeedOnly = 0x100;

void CursorScreen(int& column, int& row) {  // 1-based screen position of the BIOS cursor
  pc::bios::GetCursorPosition(column, row);
  ++column;
  ++row;
}

void SetCursorScreen(int column, int row) { pc::bios::SetCursorPosition(column - 1, row - 1); }

// The direct path leaves the cursor alone, while the BIOS path moves it to the cell, so callers
// must set the cursor again afterwards. Cells are two bytes, character then attribute: column 1 of
// row 2 is at offset 160, column 80 of row 25 at 3998. Nothing is range-checked here.
void WriteCell(int column, int row, std::uint8_t c, std::uint8_t attr) {
  if (console.path == OutputPath::kDirectVideo) {
    std::uint8_t* cell =
        pc::Far(pc::bios::VideoSegment(), static_cast<std::uint16_t>(((row - 1) * kScreenColumns + column - 1) * 2));
    cell[0] = c;
    cell[1] = attr;
  } else {
    SetCursorScreen(column, row);
    pc::bios::WriteCharAttr(c, attr, 1);
  }
}

}  // namespace

void SetOutputPath(OutputPath path) { console.path = path; }
OutputPath outputPath() { return console.path; }

void SetTextWindow(int left, int top, int right, int bottom) {
  // Left and top are settled first because they are the lower bounds for right and bottom, so the
  // window never shrinks below one cell: left 70 with right 60 gives columns 70 to 70.
  left = std::clamp(left, 1, kScreenColumns);
  right = std::clamp(right, left, kScreenColumns);
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, top, kScreenRows);
  console.window = TextWindow{left, top, right, bottom};
  SetCursorScreen(left, top);
}

TextWindow textWindow() { return console.window; }

void SetColours(int foreground, int background) {
  // The masks keep the two halves from overlapping in currentAttribute: the background fills bits
  // 4-6 and blink stays in bit 7. Foreground 0x8E on background 1 gives 0x9E.
  console.foreground = foreground & 0x8F;
  console.background = background & 0x07;
}

int foregroundColour() { return console.foreground; }
int backgroundColour() { return console.background; }
std::uint8_t currentAttribute() {
  return static_cast<std::uint8_t>((console.background << 4) | console.foreground);
}

void ClearWindow() {
  const TextWindow& w = console.window;
  // A count of 0 asks the BIOS to blank the whole rectangle.
  pc::bios::ScrollUp(0, currentAttribute(), w.left - 1, w.top - 1, w.right - 1, w.bottom - 1);
  SetCursorScreen(w.left, w.top);
}

void ClearToEndOfLine() {
  int column, row;
  CursorScreen(column, row);
  for (int c = column; c <= console.window.right; ++c) WriteCell(c, row, ' ', currentAttribute());
  SetCursorScreen(column, row);
}

void GotoXY(int column, int row) {
  const TextWindow& w = console.window;
  // Window-relative to screen: with the window's left edge at 11, column 5 is screen column 15.
  const int c = w.left + column - 1, r = w.top + row - 1;
  if (column < 1 || row < 1 || c > w.right || r > w.bottom) return;  // outside the window: ignored
  SetCursorScreen(c, r);
}

int WhereX() {
  int column, row;
  CursorScreen(column, row);
  return column - console.window.left + 1;
}

int WhereY() {
  int column, row;
  CursorScreen(column, row);
  return row - console.window.top + 1;
}

// A count of 0 is passed on as it is and so blanks the window.
void ScrollWindowUp(int lines) {
  const TextWindow& w = console.window;
  pc::bios::ScrollUp(lines, currentAttribute(), w.left - 1, w.top - 1, w.right - 1, w.bottom - 1);
}

void ScrollWindowDown(int lines) {
  const TextWindow& w = console.window;
  pc::bios::ScrollDown(lines, currentAttribute(), w.left - 1, w.top - 1, w.right - 1, w.bottom - 1);
}

void WriteAtCursor(std::uint8_t c) {
  int column, row;
  CursorScreen(column, row);
  WriteCell(column, row, c, currentAttribute());
  SetCursorScreen(column, row);
}

void InsertAtCursor(std::uint8_t c) {
  int column, row;
  CursorScreen(column, row);
  // Runs from the right edge towards the cursor so that each cell is read before it is
  // overwritten; the other direction would smear one character along the row. Attributes travel
  // with their characters.
  for (int x = console.window.right; x > column; --x) {
    const std::uint16_t cell = CellAt(x - 1, row);
    WriteCell(x, row, static_cast<std::uint8_t>(cell & 0xFF), static_cast<std::uint8_t>(cell >> 8));
  }
  WriteCell(column, row, c, currentAttribute());
  SetCursorScreen(column, row);
}

void DeleteAtCursor(int n) {
  int column, row;
  CursorScreen(column, row);
  const int right = console.window.right;
  n = std::clamp(n, 0, right - column + 1);
  // Runs left to right, so sources are still untouched when read. With the right edge at 80, the
  // cursor at 78 and n = 2, cell 78 takes cell 80, then 79 and 80 become blanks.
  for (int x = column; x <= right; ++x) {
    if (x + n <= right) {
      const std::uint16_t cell = CellAt(x + n, row);
      WriteCell(x, row, static_cast<std::uint8_t>(cell & 0xFF), static_cast<std::uint8_t>(cell >> 8));
    } else {
      WriteCell(x, row, ' ', static_cast<std::uint8_t>(CellAt(x, row) >> 8));
    }
  }
  SetCursorScreen(column, row);
}

void ClearToStartOfLine() {
  int column, row;
  CursorScreen(column, row);
  for (int x = console.window.left; x <= column; ++x) WriteCell(x, row, ' ', currentAttribute());
  SetCursorScreen(column, row);
}

void InsertLines(int n) {
  int column, row;
  CursorScreen(column, row);
  const TextWindow& w = console.window;
  if (row < w.top || row > w.bottom) return;
  // At least one line moves, since a count of 0 would blank the region instead. With the cursor on
  // row 20 and the bottom at 24, at most 5 lines are inserted.
  n = std::clamp(n, 1, w.bottom - row + 1);
  // Scrolling a whole window by its height blanks it, as the BIOS does for a count of 0.
  pc::bios::ScrollDown(n, currentAttribute(), w.left - 1, row - 1, w.right - 1, w.bottom - 1);
  SetCursorScreen(column, row);
}

void DeleteLines(int n) {
  int column, row;
  CursorScreen(column, row);
  const TextWindow& w = console.window;
  if (row < w.top || row > w.bottom) return;
  // The same limits as in InsertLines: 0 or less counts as 1.
  n = std::clamp(n, 1, w.bottom - row + 1);
  pc::bios::ScrollUp(n, currentAttribute(), w.left - 1, row - 1, w.right - 1, w.bottom - 1);
  SetCursorScreen(column, row);
}

void PutCode(int c);

void PutChar(std::uint8_t c) { PutCode(c); }

void LineFeed() { PutCode(kLineFeedOnly); }

// Works out the next position in local variables, scrolls if it fell below the window, and only
// then sets the cursor. The parameter is an int so that kLineFeedOnly, 0x100, cannot collide with
// a byte from PutChar.
void PutCode(int c) {
  const TextWindow& w = console.window;
  int column, row;
  CursorScreen(column, row);
  bool atCursor = true;  // the BIOS cursor is where the character goes
  // A cursor left outside the window (after the window changed) starts again at its corner.
  if (column < w.left || column > w.right || row < w.top || row > w.bottom) {
    // Each coordinate moves to its nearest edge separately: in a window of columns 10 to 70, a
    // cursor at column 5 goes to column 10 and keeps its row if that is inside.
    column = std::clamp(column, w.left, w.right);
    row = std::clamp(row, w.top, w.bottom);
    atCursor = false;
  }
  switch (c) {
    case '\a':
      core::Beep();
      // Returns before the cursor is set, so a beep leaves it where it was.
      return;
    case '\b':
      // Stops at the left edge and erases nothing.
      if (column > w.left) --column;
      break;
    case '\r':
      column = w.left;
      break;
    case '\n':
      // Program text uses "\n" as a new line, as DOS text output does.
      column = w.left;
      ++row;
      break;
    case kLineFeedOnly:
      ++row;
      break;
    default:
      // Every byte shown comes here: the cursor is not set where it already is.
      if (atCursor && console.path != OutputPath::kDirectVideo)
        pc::bios::WriteCharAttr(static_cast<std::uint8_t>(c), currentAttribute(), 1);
      else
        WriteCell(column, row, static_cast<std::uint8_t>(c), currentAttribute());
      // Wraps as soon as the last column is filled, so a character in the window's bottom right
      // cell scrolls the window at once.
      if (++column > w.right) {
        column = w.left;
        ++row;
      }
  }
  if (row > w.bottom) {
    ScrollWindowUp(1);
    row = w.bottom;
  }
  SetCursorScreen(column, row);
}

void PutText(std::string_view text) {
  for (char ch : text) PutChar(static_cast<std::uint8_t>(ch));
}

void VPrintFormatted(const char* format, va_list args) {
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n <= 0) return;
  // vsnprintf returns the length the full text would have had, so longer output is cut to the 1023
  // characters the buffer holds.
  PutText(std::string_view(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1)));
}

void PrintFormatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintFormatted(format, args);
  va_end(args);
}

void NewLine() { PutChar('\n'); }

void ShowAt(int column, int row, std::string_view text) {
  GotoXY(column, row);
  PutText(text);
}

void PrintAt(int column, int row, const char* format, ...) {
  GotoXY(column, row);
  va_list args;
  va_start(args, format);
  VPrintFormatted(format, args);
  va_end(args);
}

void PutCellAt(int column, int row, std::uint8_t c, std::uint8_t attr) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  int cursorColumn, cursorRow;
  CursorScreen(cursorColumn, cursorRow);
  WriteCell(column, row, c, attr);
  // Only the BIOS path moved the cursor.
  if (console.path == OutputPath::kBios) SetCursorScreen(cursorColumn, cursorRow);
}

void ClearLineAt(int column, int row) {
  GotoXY(column, row);
  ClearToEndOfLine();
}


// The character is in the low byte and the attribute in the high one: 'A' in attribute 0x07 reads
// as 0x0741. Positions off the screen give 0.
std::uint16_t CellAt(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return 0;
  return pc::Peek16(pc::bios::VideoSegment(),
                    static_cast<std::uint16_t>(((row - 1) * kScreenColumns + column - 1) * 2));
}

}  // namespace zx::screen

/*
 * Carries out the BIOS calls directly on PC memory: the screen is read and written as cells in
 * video memory, while the mode, cursor and key ring live in the BIOS data area. No copy of that
 * state is held here, so a program that changes those bytes itself changes what the next call
 * sees. Drawing calls find their cells through Cell, which depends on the stored video mode. Keys
 * enter by KeyRingPut and leave by KeyRingTake, with ReadKey waiting until one is there.
 */
#include "pc/bios.h"

#include <algorithm>

#include "pc/key_ring.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace zx::pc::bios {
namespace {

constexpr int kColumns = 80, kRows = 25;

// A cell is two bytes, the character and then its attribute, in rows of 80. Column 10 of row 2 is
// at offset (2 * 80 + 10) * 2 = 340. Nothing is checked here, so callers must pass a position on
// the screen.
std::uint8_t* Cell(int column, int row) {
  return Far(VideoSegment(), static_cast<std::uint16_t>((row * kColumns + column) * 2));
}

int CursorColumn() { return Peek8(kDataSegment, bda::kCursorPos); }
int CursorRow() { return Peek8(kDataSegment, bda::kCursorPos + 1); }

void FillRow(int row, int left, int right, std::uint8_t attr) {
  for (int c = left; c <= right; ++c) {
    std::uint8_t* cell = Cell(c, row);
    cell[0] = ' ';
    cell[1] = attr;
  }
}

// Each edge is clamped by itself and the edges are not put in order, so callers still have to test
// for left > right and top > bottom.
void Clip(int& left, int& top, int& right, int& bottom) {
  left = std::clamp(left, 0, kColumns - 1);
  right = std::clamp(right, 0, kColumns - 1);
  top = std::clamp(top, 0, kRows - 1);
  bottom = std::clamp(bottom, 0, kRows - 1);
}

}  // namespace

std::uint16_t VideoSegment() { return GetVideoMode() == 7 ? kMonoSegment : kColourSegment; }

void SetVideoMode(std::uint8_t mode) {
  const std::uint8_t m = (mode == 7) ? 7 : mode;
  // The mode has to be stored before the screen is cleared, because Cell picks the video segment
  // from this byte.
  Poke8(kDataSegment, bda::kVideoMode, m);
  Poke16(kDataSegment, bda::kColumns, 80);
  Poke16(kDataSegment, bda::kCrtcPort, m == 7 ? 0x3B4 : 0x3D4);
  for (int row = 0; row < kRows; ++row) FillRow(row, 0, kColumns - 1, 0x07);
  SetCursorPosition(0, 0);
  if (m == 7) {
    SetCursorShape(11, 12);
  } else {
    SetCursorShape(6, 7);
  }
  ServicePoint();
}

std::uint8_t GetVideoMode() { return Peek8(kDataSegment, bda::kVideoMode); }

void SetCursorShape(std::uint8_t start, std::uint8_t end) {
  // The end line goes in the low byte and the start line in the high one, so a start of 6 and an
  // end of 7 read back as the word 0x0607.
  Poke8(kDataSegment, bda::kCursorShape, end);
  Poke8(kDataSegment, bda::kCursorShape + 1, start);
}

// Positions off the screen are pulled to the nearest edge, so (200, 30) is stored as (79, 24). The
// cell routines use the stored cursor without checking it again.
void SetCursorPosition(int column, int row) {
  Poke8(kDataSegment, bda::kCursorPos, static_cast<std::uint8_t>(std::clamp(column, 0, kColumns - 1)));
  Poke8(kDataSegment, bda::kCursorPos + 1, static_cast<std::uint8_t>(std::clamp(row, 0, kRows - 1)));
}

void GetCursorPosition(int& column, int& row) {
  column = CursorColumn();
  row = CursorRow();
}

void ScrollUp(int lines, std::uint8_t attr, int left, int top, int right, int bottom) {
  Clip(left, top, right, bottom);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;  // 0 clears the window, as the BIOS does
  const int width = (right - left + 1) * 2;
  // Copies from the top down, so each row is read before it is overwritten. Scrolling rows 5-10 by
  // 2 moves rows 7-10 to 5-8 and then blanks 9 and 10. When lines equals the height, nothing is
  // copied and the whole window is filled.
  for (int row = top; row + lines <= bottom; ++row)
    std::copy_n(Cell(left, row + lines), width, Cell(left, row));
  for (int row = bottom - lines + 1; row <= bottom; ++row) FillRow(row, left, right, attr);
}

void ScrollDown(int lines, std::uint8_t attr, int left, int top, int right, int bottom) {
  Clip(left, top, right, bottom);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const int width = (right - left + 1) * 2;
  // Runs from the bottom up, the reverse of ScrollUp, because the destination lies below the
  // source and a downward pass would overwrite rows not yet copied.
  for (int row = bottom; row - lines >= top; --row)
    std::copy_n(Cell(left, row - lines), width, Cell(left, row));
  for (int row = top; row < top + lines; ++row) FillRow(row, left, right, attr);
}

std::uint16_t ReadCharAttr() {
  const std::uint8_t* cell = Cell(CursorColumn(), CursorRow());
  return static_cast<std::uint16_t>(cell[0] | (cell[1] << 8));
}

void WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count) {
  // The cursor does not move; the run goes on to following cells and stops at the end of the screen.
  int pos = CursorRow() * kColumns + CursorColumn();
  for (int i = 0; i < count && pos < kColumns * kRows; ++i, ++pos) {
    std::uint8_t* cell = Cell(pos % kColumns, pos / kColumns);
    cell[0] = ch;
    cell[1] = attr;
  }
}

// Like WriteCharAttr, but the attribute bytes already on the screen stay, so the text keeps its
// colours.
void WriteChar(std::uint8_t ch, int count) {
  int pos = CursorRow() * kColumns + CursorColumn();
  for (int i = 0; i < count && pos < kColumns * kRows; ++i, ++pos) Cell(pos % kColumns, pos / kColumns)[0] = ch;
}

// Works on a local copy of the cursor and stores it once at the end, after any wrap or scroll.
// Only the character byte is written; the cell keeps its attribute.
void Teletype(std::uint8_t ch) {
  int column = CursorColumn(), row = CursorRow();
  switch (ch) {
    case '\a':
      return;  // the BIOS beeps; the program makes its own sounds
    case '\b':
      if (column > 0) --column;
      break;
    case '\r':
      column = 0;
      break;
    case '\n':
      ++row;
      break;
    default: {
      std::uint8_t* cell = Cell(column, row);
      cell[0] = ch;
      // The wrap happens at once, not at the next character: writing at column 79 of row 24
      // scrolls the screen straight away and leaves the cursor at column 0 of row 24.
      if (++column >= kColumns) {
        column = 0;
        ++row;
      }
    }
  }
  if (row >= kRows) {
    // The new line takes the attribute of the cell at the cursor, as the BIOS does.
    const std::uint8_t attr = Cell(std::min(column, kColumns - 1), kRows - 1)[1];
    ScrollUp(1, attr, 0, 0, kColumns - 1, kRows - 1);
    row = kRows - 1;
  }
  SetCursorPosition(column, row);
}

bool KeyAvailable() {
  ServicePoint();
  return !KeyRingEmpty();
}

std::uint16_t ReadKey() {
  while (!KeyAvailable()) Idle(kNever);
  // Stays 0 if the take below should find the ring empty, as KeyRingTake leaves its argument alone
  // in that case.
  std::uint16_t word = 0;
  KeyRingTake(word);
  return word;
}

// The guard spans the test for room and both writes, so the pointers cannot go stale in between.
// Head and tail are themselves offsets in the data segment, and the word is stored before the tail
// moves past it.
bool KeyRingPut(std::uint16_t word) {
  InterruptsOff off;
  const std::uint16_t head = Peek16(kDataSegment, bda::kKeyHead);
  const std::uint16_t tail = Peek16(kDataSegment, bda::kKeyTail);
  if (key_ring::Room(head, tail) == 0) return false;
  Poke16(kDataSegment, tail, word);
  Poke16(kDataSegment, bda::kKeyTail, key_ring::Next(tail));
  return true;
}

bool KeyRingTake(std::uint16_t& word) {
  InterruptsOff off;
  const std::uint16_t head = Peek16(kDataSegment, bda::kKeyHead);
  if (head == Peek16(kDataSegment, bda::kKeyTail)) return false;
  word = Peek16(kDataSegment, head);
  Poke16(kDataSegment, bda::kKeyHead, key_ring::Next(head));
  return true;
}

// Equal pointers mean an empty ring.
bool KeyRingEmpty() { return Peek16(kDataSegment, bda::kKeyHead) == Peek16(kDataSegment, bda::kKeyTail); }

std::uint8_t ShiftFlags() { return Peek8(kDataSegment, bda::kShiftFlags); }

std::uint8_t PrintChar(std::uint8_t ch) {
  ServicePoint();
  return machine().printer().Print(ch);
}

std::uint8_t PrinterStatus() { return machine().printer().Status(); }

std::uint8_t ModelByte() { return Peek8(kModelSegment, kModelOffset); }

}  // namespace zx::pc::bios

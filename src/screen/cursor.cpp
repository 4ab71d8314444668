/*
 * Remembers the last shape given to SetCursorShape, so that ShowCursor can bring it back after
 * HideCursor, which leaves the saved shape alone.
 */
#include "screen/cursor.h"

#include "pc/bios.h"

namespace zx::screen {
namespace {

int shapeStart = 6, shapeEnd = 7;
bool hidden = false;

}  // namespace

void SetCursorShape(int start, int end) {
  shapeStart = start;
  shapeEnd = end;
  // Added after the saving, so ShowCursor does not add it twice.
  const int extra = pc::bios::GetVideoMode() == 7 ? 5 : 0;
  pc::bios::SetCursorShape(static_cast<std::uint8_t>(start + extra), static_cast<std::uint8_t>(end + extra));
  hidden = false;
}

void HideCursor() {
  pc::bios::SetCursorShape(0x20, 0x00);
  hidden = true;
}

void ShowCursor() { SetCursorShape(shapeStart, shapeEnd); }

bool CursorHidden() { return hidden; }

}  // namespace zx::screen

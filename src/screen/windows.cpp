#include "screen/windows.h"

#include <algorithm>
#include <array>
#include <string>

#include "config/config_record.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "foundation/memory_check.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/cursor.h"

namespace zx::screen {

WindowState windowState;
FrameChars frameChars;
int windowDepth = 0;

namespace {

constexpr std::size_t kImageBytes = 4180;  // laid out like the whole screen; only the covered part is filled
constexpr int kRowBytes = 160;

struct WindowRecord {
  std::uint8_t* image = nullptr;  // DOS memory, so that the memory check counts it
  WindowState saved;
  int left = 0, top = 0, right = 0, bottom = 0;  // what the image holds
  int cursorColumn = 0, cursorRow = 0;           // BIOS, 0-based
};

std::array<WindowRecord, kMaxWindows> stack;
// Windows refused (an 11th, or no memory for the image): counted, drawn nowhere, closed again silently.
int refusedDepth = 0;

struct Whistle {
  int frequency = 493, step = 35, delay = 2;
} whistle;

bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }

bool BiosSaveRestore() { return FlagOn(config::settings.SO); }

std::size_t CellOffset(int col, int row) { return static_cast<std::size_t>((row - 1) * kRowBytes + (col - 1) * 2); }

// Through the BIOS the cursor walks over every cell; it is hidden meanwhile.
class CursorHiddenWhileCopying {
 public:
  CursorHiddenWhileCopying() : active_(BiosSaveRestore() && !CursorHidden()) {
    if (active_) HideCursor();
  }
  ~CursorHiddenWhileCopying() {
    if (active_) ShowCursor();
  }

 private:
  bool active_;
};

void SaveRect(std::uint8_t* image, int l, int t, int r, int b) {
  CursorHiddenWhileCopying hidden;
  for (int row = t; row <= b; ++row) {
    for (int col = l; col <= r; ++col) {
      const std::size_t off = CellOffset(col, row);
      if (BiosSaveRestore()) {
        pc::bios::SetCursorPosition(col - 1, row - 1);
        const std::uint16_t ca = pc::bios::ReadCharAttr();
        image[off] = static_cast<std::uint8_t>(ca);
        image[off + 1] = static_cast<std::uint8_t>(ca >> 8);
      } else {
        const std::uint8_t* cell = pc::Far(pc::bios::VideoSegment(), static_cast<std::uint16_t>(off));
        image[off] = cell[0];
        image[off + 1] = cell[1];
      }
    }
  }
}

void RestoreRect(const std::uint8_t* image, int l, int t, int r, int b) {
  CursorHiddenWhileCopying hidden;
  for (int row = t; row <= b; ++row) {
    for (int col = l; col <= r; ++col) {
      const std::size_t off = CellOffset(col, row);
      if (BiosSaveRestore()) {
        pc::bios::SetCursorPosition(col - 1, row - 1);
        pc::bios::WriteCharAttr(image[off], image[off + 1], 1);
      } else {
        std::uint8_t* cell = pc::Far(pc::bios::VideoSegment(), static_cast<std::uint16_t>(off));
        cell[0] = image[off];
        cell[1] = image[off + 1];
      }
    }
  }
}

void WhistleStep() {
  if (FlagOn(config::settings.WN)) return;
  // The speaker stays on and only changes its pitch at each step; it goes off once the window is drawn.
  core::ToneOn(whistle.frequency);
  pc::Delay(static_cast<pc::Micros>(whistle.delay) * pc::kMillisecond);
  whistle.frequency += whistle.step;
}

// The edges are written cell by cell: a frame touching the last column of the last row never wraps
// or scrolls the screen.
void DrawFrame(int l, int t, int r, int b, int insideBackground) {
  const config::ConfigRecord& s = config::settings;
  SetTextWindow(1, 1, 80, 25);
  SetColours(s.WR, s.WS);
  const std::uint8_t attr = currentAttribute();
  auto edge = [&](int row, std::uint8_t leftCorner, std::uint8_t rightCorner) {
    PutCellAt(l, row, leftCorner, attr);
    for (int col = l + 1; col < r; ++col) PutCellAt(col, row, frameChars.horizontal, attr);
    PutCellAt(r, row, rightCorner, attr);
  };
  WhistleStep();
  edge(t, frameChars.topLeft, frameChars.topRight);
  WhistleStep();
  edge(b, frameChars.bottomLeft, frameChars.bottomRight);
  for (int row = t + 1; row < b; ++row) {
    WhistleStep();
    PutCellAt(r, row, frameChars.vertical, attr);
    PutCellAt(l, row, frameChars.vertical, attr);
  }
  if (r - 1 >= l + 1 && b - 1 >= t + 1) {
    SetTextWindow(l + 1, t + 1, r - 1, b - 1);
    SetColours(s.WF, insideBackground);
    ClearWindow();
  }
}

void Explode(int l, int t, int r, int b) {
  const config::ConfigRecord& s = config::settings;
  int left = (l + r) / 2 - 1, right = (l + r) / 2 + 1;
  int top = (t + b) / 2 + 2, bottom = (t + b) / 2 + 4;
  int step = 1, frames = 0;
  for (;;) {
    top = std::max(top, t);
    bottom = std::min(bottom, b);
    // Too flat to show: three rows up from the bottom, but never above the window (a window of one
    // or two rows would otherwise be drawn over what it does not save).
    if (bottom - top + 1 <= 1) top = std::max(b - 2, t);
    left = std::max(left, l);
    right = std::min(right, r);
    DrawFrame(left, top, right, bottom, s.WV);
    if (++frames % 3 == 0 && step <= 4) ++step;
    left -= step;
    right += step;
    --top;
    ++bottom;
    if (left <= l || right >= r) break;  // the final frame follows
  }
}

void DrawTitle(int l, int t, int r, std::string_view title) {
  const config::ConfigRecord& s = config::settings;
  SetTextWindow(1, 1, 80, 25);
  SetColours(s.WU, s.WV);
  std::string text;
  text += static_cast<char>(0x11);
  text += ' ';
  text += title;
  text += ' ';
  text += static_cast<char>(0x10);
  // Centred by the same rule however long: a title wider than the window starts left of its frame;
  // what falls off the screen is not shown.
  const int start = l + (r - l - static_cast<int>(title.size()) - 3) / 2;
  for (std::size_t i = 0; i < text.size(); ++i)
    PutCellAt(start + static_cast<int>(i), t, static_cast<std::uint8_t>(text[i]), currentAttribute());
}

void DrawWindow(int l, int t, int r, int b, std::string_view title) {
  const config::ConfigRecord& s = config::settings;
  whistle = Whistle{};
  if (FlagOn(s.EW)) {
    whistle = Whistle{123, 8, 0};
    Explode(l, t, r, b);
  }
  DrawFrame(l, t, r, b, s.WB);
  if (!title.empty()) DrawTitle(l, t, r, title);
  SetTextWindow(l + 1, t + 1, std::max(l + 1, r - 1), std::max(t + 1, b - 1));
  core::ToneOff();
  SetColours(s.WF, s.WB);
}

void Refuse() {
  ++refusedDepth;
  core::Tone(220, 120);
}

}  // namespace

void TerminalAreaRows(int& top, int& bottom) {
  top = 1;
  bottom = emulation::TerminalRows();
}

void InitFrameChars() { frameChars = FrameChars{}; }

void InitWindows() {
  InitFrameChars();
  int top, bottom;
  TerminalAreaRows(top, bottom);
  windowState = WindowState{1, top, 80, bottom, config::settings.BG, config::settings.FG};
}

void WindowOpen(int left, int top, int right, int bottom, std::string_view title) {
  foundation::MemoryCheck(5);
  if (windowDepth >= kMaxWindows || refusedDepth > 0) return Refuse();
  std::uint8_t* image = foundation::AllocateFar(kImageBytes);
  if (image == nullptr) return Refuse();
  left = std::clamp(left, 1, 80);
  right = std::clamp(right, left, 80);
  top = std::clamp(top, 1, 25);
  bottom = std::clamp(bottom, top, 25);
  WindowRecord& rec = stack[static_cast<std::size_t>(windowDepth)];
  ++windowDepth;
  rec.image = image;
  windowState.foreground = foregroundColour();
  windowState.background = backgroundColour();
  rec.saved = windowState;
  rec.left = left;
  rec.top = top;
  rec.right = right;
  rec.bottom = bottom;
  pc::bios::GetCursorPosition(rec.cursorColumn, rec.cursorRow);
  SaveRect(rec.image, left, top, right, bottom);
  DrawWindow(left, top, right, bottom, title);
  windowState = WindowState{left + 1, top + 1, right - 1, bottom - 1, config::settings.WB, config::settings.WF};
}

void WindowClose() {
  if (refusedDepth > 0) {
    --refusedDepth;
    return;
  }
  if (windowDepth == 0) return;
  core::RequestStatusRedraw();
  SetTextWindow(1, 1, 80, 25);
  const int k = windowDepth - 1;
  WindowRecord& rec = stack[static_cast<std::size_t>(k)];
  // The rectangle the image holds: the window's frame around its inside.
  RestoreRect(rec.image, rec.left, rec.top, rec.right, rec.bottom);
  foundation::FreeFar(rec.image);
  rec.image = nullptr;
  windowState = rec.saved;
  if (k == 0) {
    int top, bottom;
    TerminalAreaRows(top, bottom);
    SetTextWindow(1, top, 80, bottom);
  } else {
    SetTextWindow(windowState.left, windowState.top, windowState.right, windowState.bottom);
  }
  SetColours(windowState.foreground, windowState.background);
  pc::bios::SetCursorPosition(rec.cursorColumn, rec.cursorRow);
  windowDepth = k;
  if (k == 0) emulation::SyncTerminalWindow();
}

void WindowCloseAll() {
  while (refusedDepth > 0 || windowDepth > 0) WindowClose();
}

}  // namespace zx::screen

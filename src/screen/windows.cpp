#include "screen/windows.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "config/config_record.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::screen {

WindowState windowState;
FrameChars frameChars;
int windowDepth = 0;
WindowHooks windowHooks;

namespace {

constexpr std::size_t kImageBytes = 4180;  // the screen's 4000 bytes and a little slack, as allocated

struct WindowRecord {
  std::unique_ptr<std::uint8_t[]> image;
  WindowState saved;
  int cursorColumn = 0, cursorRow = 0;  // BIOS, 0-based
  bool used = false;                    // false for an open beyond the stack
};

std::array<WindowRecord, kMaxWindows> stack;
// Windows opened beyond the stack's room are counted, drawn nowhere and closed again silently.
int overflowDepth = 0;

struct Whistle {
  int frequency = 493, step = 35, delay = 2;
} whistle;

bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }

bool BiosSaveRestore() { return FlagOn(config::settings.SO); }

void SaveRect(std::uint8_t* image, int l, int t, int r, int b) {
  for (int row = t; row <= b; ++row) {
    for (int col = l; col <= r; ++col) {
      const std::size_t off = static_cast<std::size_t>((row - 1) * 160 + (col - 1) * 2);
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
  l = std::max(l, 1);
  t = std::max(t, 1);
  r = std::min(r, 80);
  b = std::min(b, 25);
  for (int row = t; row <= b; ++row) {
    for (int col = l; col <= r; ++col) {
      const std::size_t off = static_cast<std::size_t>((row - 1) * 160 + (col - 1) * 2);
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
  if (windowHooks.whistleTone) windowHooks.whistleTone(whistle.frequency, whistle.delay);
  whistle.frequency += whistle.step;
}

void DrawFrame(int l, int t, int r, int b, int insideBackground) {
  const config::ConfigRecord& s = config::settings;
  SetTextWindow(1, 1, 80, 25);
  SetColours(s.WR, s.WS);
  const int inner = std::max(0, r - l - 1);
  std::string edge(static_cast<std::size_t>(inner), static_cast<char>(frameChars.horizontal));
  WhistleStep();
  ShowAt(l, t, std::string(1, static_cast<char>(frameChars.topLeft)) + edge +
                   std::string(1, static_cast<char>(frameChars.topRight)));
  WhistleStep();
  ShowAt(l, b, std::string(1, static_cast<char>(frameChars.bottomLeft)) + edge +
                   std::string(1, static_cast<char>(frameChars.bottomRight)));
  for (int row = t + 1; row < b; ++row) {
    WhistleStep();
    ShowAt(r, row, std::string(1, static_cast<char>(frameChars.vertical)));
    ShowAt(l, row, std::string(1, static_cast<char>(frameChars.vertical)));
  }
  if (r - 1 >= l + 1 && b - 1 >= t + 1) {
    SetTextWindow(l + 1, t + 1, r - 1, b - 1);
    SetColours(s.WF, insideBackground);
    ClearWindow();
  }
}

void DrawWindow(int l, int t, int r, int b, std::string_view title) {
  const config::ConfigRecord& s = config::settings;
  whistle = Whistle{};
  if (FlagOn(s.EW)) {
    whistle = Whistle{123, 8, 0};
    int left = (l + r) / 2 - 1, right = (l + r) / 2 + 1;
    int top = (t + b) / 2 + 2, bottom = (t + b) / 2 + 4;
    int step = 1, frames = 0;
    for (;;) {
      top = std::max(top, t);
      bottom = std::min(bottom, b);
      if (bottom - top + 1 <= 1) top = b - 2;
      left = std::max(left, l);
      right = std::min(right, r);
      DrawFrame(left, top, right, bottom, s.WV);
      if (++frames % 3 == 0 && step <= 4) ++step;
      if (left <= l || right >= r) break;
      left -= step;
      right += step;
      --top;
      ++bottom;
    }
  }
  DrawFrame(l, t, r, b, s.WB);
  if (!title.empty()) {
    const int column = l + (r - l - static_cast<int>(title.size()) - 3) / 2;
    SetTextWindow(1, 1, 80, 25);
    SetColours(s.WU, s.WV);
    std::string text;
    text += static_cast<char>(0x11);
    text += ' ';
    text += title;
    text += ' ';
    text += static_cast<char>(0x10);
    // A title wider than the window may start left of the frame or run past the screen: clip it.
    int start = column;
    std::string_view shown(text);
    if (start < 1) {
      shown.remove_prefix(static_cast<std::size_t>(std::min<int>(1 - start, static_cast<int>(shown.size()))));
      start = 1;
    }
    if (start + static_cast<int>(shown.size()) - 1 > 80) shown = shown.substr(0, static_cast<std::size_t>(81 - start));
    // Written cell by cell so the title never wraps or scrolls the screen.
    for (std::size_t i = 0; i < shown.size(); ++i) {
      pc::bios::SetCursorPosition(start - 1 + static_cast<int>(i), t - 1);
      pc::bios::WriteCharAttr(static_cast<std::uint8_t>(shown[i]), currentAttribute(), 1);
    }
  }
  SetTextWindow(l + 1, t + 1, std::max(l + 1, r - 1), std::max(t + 1, b - 1));
  if (windowHooks.speakerOff) windowHooks.speakerOff();
  SetColours(s.WF, s.WB);
}

void TerminalArea(int& top, int& bottom) {
  top = 1;
  bottom = 24;
  if (windowHooks.terminalArea) windowHooks.terminalArea(top, bottom);
}

}  // namespace

void InitWindows() {
  frameChars = FrameChars{};
  int top, bottom;
  TerminalArea(top, bottom);
  windowState = WindowState{1, top, 80, bottom, config::settings.BG, config::settings.FG};
}

void WindowOpen(int left, int top, int right, int bottom, std::string_view title) {
  if (windowHooks.memoryCheck) windowHooks.memoryCheck(5);
  if (windowDepth >= kMaxWindows) {
    // No room to save what it would cover: the window is not drawn, so nothing is lost, and its close
    // is matched silently. The user hears the refusal.
    ++overflowDepth;
    if (windowHooks.whistleTone) windowHooks.whistleTone(220, 120);
    return;
  }
  left = std::clamp(left, 1, 80);
  right = std::clamp(right, left, 80);
  top = std::clamp(top, 1, 25);
  bottom = std::clamp(bottom, top, 25);
  WindowRecord& rec = stack[static_cast<std::size_t>(windowDepth)];
  ++windowDepth;
  rec.image = std::make_unique<std::uint8_t[]>(kImageBytes);
  windowState.foreground = foregroundColour();
  windowState.background = backgroundColour();
  rec.saved = windowState;
  pc::bios::GetCursorPosition(rec.cursorColumn, rec.cursorRow);
  rec.used = true;
  SaveRect(rec.image.get(), left, top, right, bottom);
  DrawWindow(left, top, right, bottom, title);
  windowState = WindowState{left + 1, top + 1, right - 1, bottom - 1, config::settings.WB, config::settings.WF};
}

void WindowClose() {
  if (overflowDepth > 0) {
    --overflowDepth;
    return;
  }
  if (windowDepth == 0) return;
  if (windowHooks.statusRedraw) windowHooks.statusRedraw();
  SetTextWindow(1, 1, 80, 25);
  const int k = windowDepth - 1;
  WindowRecord& rec = stack[static_cast<std::size_t>(k)];
  RestoreRect(rec.image.get(), windowState.left - 1, windowState.top - 1, windowState.right + 1,
              windowState.bottom + 1);
  rec.image.reset();
  windowState = rec.saved;
  if (k == 0) {
    int top, bottom;
    TerminalArea(top, bottom);
    SetTextWindow(1, top, 80, bottom);
  } else {
    SetTextWindow(windowState.left, windowState.top, windowState.right, windowState.bottom);
  }
  SetColours(windowState.foreground, windowState.background);
  pc::bios::SetCursorPosition(rec.cursorColumn, rec.cursorRow);
  rec.used = false;
  windowDepth = k;
}

void WindowCloseAll() {
  while (overflowDepth > 0 || windowDepth > 0) WindowClose();
}

}  // namespace zx::screen

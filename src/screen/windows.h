// Framed pop-up windows on a stack of at most 10: opening one saves the screen it covers and the text
// window in force, closing it puts both back.
//
// A window that cannot be saved (an 11th, or no memory left for its image) is refused: it is not
// drawn, so nothing on the screen is lost, a short low tone tells the user, and its WindowClose is
// matched silently, so the caller's open/close pairs still balance and every real window closes and
// restores as usual. Windows opened while one is refused are refused too (they would sit on top of it).
#pragma once

#include <cstdint>
#include <string_view>

namespace zx::screen {

constexpr int kMaxWindows = 10;

struct WindowState {
  int left = 1, top = 1, right = 80, bottom = 24;
  int background = 0, foreground = 7;
};

struct FrameChars {
  std::uint8_t horizontal = 0xCD, vertical = 0xB3, topLeft = 0xD5, topRight = 0xB8, bottomLeft = 0xD4,
               bottomRight = 0xBE;
};

extern WindowState windowState;
extern FrameChars frameChars;
extern int windowDepth;

void InitFrameChars();  // the frame characters; again whenever the settings are re-applied
void InitWindows();     // frame characters; the state covers the terminal area in the online colours
// The rows of the terminal area (1..24 with the status line shown, 1..25 without).
void TerminalAreaRows(int& top, int& bottom);
void WindowOpen(int left, int top, int right, int bottom, std::string_view title);
void WindowClose();
void WindowCloseAll();

}  // namespace zx::screen

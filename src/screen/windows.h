// Framed pop-up windows on a stack of at most 10: opening one saves the screen it covers and the text
// window in force, closing it puts both back.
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

// Where the window layer reaches the rest of the program.
struct WindowHooks {
  void (*memoryCheck)(int kilobytes) = nullptr;
  void (*statusRedraw)() = nullptr;      // forces a status-line redraw
  void (*terminalArea)(int& top, int& bottom) = nullptr;  // rows of the terminal area
  void (*whistleTone)(int hz, int units) = nullptr;
  void (*speakerOff)() = nullptr;
};
extern WindowHooks windowHooks;

void InitWindows();  // frame characters; the state covers the terminal area in the online colours
void WindowOpen(int left, int top, int right, int bottom, std::string_view title);
void WindowClose();
void WindowCloseAll();

}  // namespace zx::screen

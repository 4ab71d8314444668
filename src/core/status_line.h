// Row 25 while the terminal uses 24 rows: the system called or a hint, the capture state, the call's
// time or the line state, the lock keys, the emulation, the mode flags, the connect rate and the time.
#pragma once

#include <cstdint>

namespace zx::core {

extern bool statusFrozen;   // Alt-;: the dynamic part is not redrawn
extern bool checksumToggle;  // Alt-5: receivers start in checksum mode

// What the status line shows of the capture buffer: 0 off, 1 capturing, 2 suspended, and its blocks.
struct CaptureView {
  int (*state)() = nullptr;
  int (*blocks)() = nullptr;
};
extern CaptureView captureView;

void DrawStatusBase();
void DrawStatusLine();
void DrawCaptureField();

}  // namespace zx::core

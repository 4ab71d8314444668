// Row 25 while the terminal uses 24 rows: the system called or a hint, the capture state, the call's
// time or the line state, the lock keys, the emulation, the mode flags, the connect rate and the time.
#pragma once

#include <cstdint>

namespace zx::core {

extern bool statusFrozen;   // Alt-;: the dynamic part is not redrawn
extern bool checksumToggle;  // Alt-5: receivers start in checksum mode

void DrawStatusBase();
void DrawStatusLine();
void DrawCaptureField();

}  // namespace zx::core

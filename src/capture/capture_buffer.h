// The capture buffer: what the terminal shows on line, and the text it sends, kept in a chain of 1 KB
// blocks for review, search and saving. Past setting CL blocks the oldest half goes to the spill file
// $$SPILL in the capture directory (setting CP); a saved capture is the spill file, then the blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zx::capture {

constexpr int kBlockBytes = 1024;
constexpr int kFlushAll = 32767;

enum CaptureState : int { kOff = 0, kCapturing = 1, kSuspended = 2 };

// One character shown (or sent with SendText); kept only while capturing.
void CaptureChar(std::uint8_t c);

// Resets the counts, sets the state and (unless 0) starts with one empty block.
void StartCapture(int state);
// Capturing <-> suspended.
void ToggleSuspend();
// Alt-C and the script command: off -> capturing; on with a name: saved there without questions and
// ended; on without a name: the "Exit Capture Mode" dialog.
void CaptureCommand(std::string_view name);
// Everything in memory goes to the spill file (before another program runs).
void FlushCapture();
// Review of the buffer (Alt-8); returns 1 when the terminal screen must be drawn again.
int ReviewCapture();

int CaptureStateNow();
// Blocks started since capture began (the status line and the door parameters show it).
int CapturedBlocks();
// Blocks in memory beyond the first.
int BlocksInMemory();
// The text in memory, oldest first (for tests and the review).
std::string CapturedText();
// The file name typed last ("CAPTURE.ZX" at first).
std::string CaptureName();
// Back to the state at program start: no blocks, capture off, the default name.
void ResetCapture();

}  // namespace zx::capture

// The transfer status window: "Receive" (14,1)-(67,14) or "Transmit" (14,4)-(67,17), the column
// headings, the counters on line 6, the last event on line 8, the check mode and protocol on line 10,
// the estimate on line 12 and the closing words.
#pragma once

#include <string_view>

namespace zx::transfer {

void OpenTransferWindow(bool receiving);
void CloseTransferWindow();
// " [Esc] to exit transfer " on the bottom of the window frame.
void ShowEscapeHint(bool receiving);
void DrawHeadings(bool receiving);
void ShowSendCounters(unsigned units, int errors, int outstanding, int lastBlock);
void ShowReceiveCounters(unsigned units, int errors, int expected, int lastBlock);
// Line 8: the last error or event.
void ShowEvent(std::string_view text);
// Line 10: " CRC Mode. " (with "-32" and "f" as the mode says).
void ShowCheckMode();
// Line 10 from column 16: the protocol line ("  SEAlink: NAME" ...).
void ShowProtocolLine(std::string_view text);
void ShowEstimate(long size);
// The end of a file: complete (sending or receiving) or canceled.
enum class Ending { kSent, kReceived, kCanceled };
void ShowEnding(Ending ending);
void ClearLine(int row);
// Time since transferStart, as the counters show it.
const char* ElapsedText();

// When the transfer or the current file began (a time text).
extern char transferStart[16];
extern char transferElapsed[16];
void StartTransferClock();

}  // namespace zx::transfer

/*
 * Draws the progress of a file transfer into one framed window, placed higher on the screen for
 * receiving than for sending. Once the headings are up, each counter call rewrites row 6 from the
 * values it is handed, while events, the check mode and the estimate go to rows of their own.
 * Elapsed time is measured from a start time kept as text, so the clock has to be started before
 * the counters are shown.
 */
#include "transfer/transfer_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/window_texts.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "transfer/framing.h"
#include "transfer/transfer_mode.h"

namespace zx::transfer {

char transferStart[16] = "";
char transferElapsed[16] = "";

namespace {
bool windowOpen = false;
}

void StartTransferClock() {
  std::snprintf(transferStart, sizeof transferStart, "%s", foundation::CurrentTimeText());
}

const char* ElapsedText() { return foundation::ElapsedSince(transferStart); }

void OpenTransferWindow(bool receiving) {
  if (receiving) {
    screen::WindowOpen(14, 1, 67, 14, "Receive");
  } else {
    screen::WindowOpen(14, 4, 67, 17, "Transmit");
  }
  windowOpen = true;
}

void CloseTransferWindow() {
  // A repeated close ends here, so WindowClose is not called when this window is not open.
  if (!windowOpen) return;
  screen::WindowClose();
  windowOpen = false;
}

void ShowEscapeHint(bool receiving) {
  // The row is the bottom edge given to WindowOpen and has to change with it. The 26 cells fill
  // columns 28 to 53, which leaves 14 columns of the frame on either side.
  const int row = receiving ? 14 : 17;
  const std::string text = std::string("\x11") + " [Esc] to exit transfer " + "\x10";
  const std::uint8_t attr = screen::currentAttribute();
  for (std::size_t i = 0; i < text.size(); ++i)
    screen::PutCellAt(28 + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attr);
}

void DrawHeadings(bool receiving) {
  screen::GotoXY(1, 2);
  const int section = receiving ? 4 : 5;
  if (config::windowTexts[section] != nullptr) {
    config::ShowWindowText(section);
  } else {
    screen::PutText(receiving ? "    Blocks    Errors    Expected  Last  Elapsed\n"
                                "    (128)                block    block  time\n"
                              : "    Blocks    Errors   Waiting    Last  Elapsed\n"
                                "    (128)              for ACK    block  time\n");
  }
  // Row 10 also takes the check mode and the protocol line, so those have to be written after the
  // headings.
  ClearLine(9);
  ClearLine(10);
}

void ShowSendCounters(unsigned units, int errors, int outstanding, int lastBlock) {
  screen::GotoXY(6, 6);
  screen::PrintFormatted("%5u      %3d     ", units & 0xFFFF, errors);
  // Up to 8 the number is shown, from 9 on the word. Both are 11 characters wide, so the columns
  // to the right stay in place.
  if (outstanding > 8) {
    screen::PutText("STREAM     ");
  } else {
    screen::PrintFormatted("%4d       ", outstanding);
  }
  screen::PrintFormatted("%3d  %s\n", lastBlock, ElapsedText());
}

void ShowReceiveCounters(unsigned units, int errors, int expected, int lastBlock) {
  screen::GotoXY(6, 6);
  screen::PrintFormatted("%5u      %3d       %3d      %3d  %s\n", units & 0xFFFF, errors, expected & 0xFF, lastBlock,
                         ElapsedText());
}

void ClearLine(int row) { screen::ClearLineAt(1, row); }

void ShowEvent(std::string_view text) {
  ClearLine(8);
  screen::ShowAt(2, 8, text);
}

void ShowCheckMode() {
  // The longest form, " CRC-32f Mode. ", has 15 characters and ends just before column 16, where
  // ShowProtocolLine starts.
  std::string text = " CRC";
  if (mode.megaLink) text += "-32";
  if (mode.crcInit == 0xFFFF) text += "f";
  text += " Mode. ";
  screen::ShowAt(1, 10, text);
}

void ShowProtocolLine(std::string_view text) { screen::ShowAt(16, 10, text); }

void ShowEstimate(long size) {
  int blocks = 0;
  std::string time;
  EstimateTransferTime(size, blocks, time);
  screen::GotoXY(2, 12);
  screen::PrintFormatted("%d Blocks.  %s Transfer Time.", blocks, time.c_str());
}

void ShowEnding(Ending ending) {
  screen::GotoXY(1, 7);  // where the counters leave the cursor
  // Two line ends from row 7 put the closing words on row 9, which the clearing below leaves
  // alone.
  screen::PutText("\n\n");
  switch (ending) {
    case Ending::kSent:
      screen::PutText(" File transmission complete.\n");
      break;
    case Ending::kReceived:
      screen::PutText(" File transfer complete.\n");
      break;
    case Ending::kCanceled:
      screen::PutText(" File transfer canceled!\n");
      ClearLine(10);
      break;
  }
  ClearLine(8);
  ClearLine(11);
  ClearLine(12);
}

}  // namespace zx::transfer

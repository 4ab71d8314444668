// Frames on the line: the collector every sender and receiver reads blocks and replies with, the raw
// and DLE-quoted senders, the error tally with its "Continue? y/n", the cancel sequence, waiting for a
// quiet line and the transfer-time estimate.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zx::transfer {

constexpr int kFrameBytes = 1056;

struct Frame {
  std::int16_t count = 0;
  std::array<std::uint8_t, kFrameBytes> bytes{};
  std::uint8_t first() const { return bytes[0]; }
};

// The error counts of the running file and the answers of a run without a user.
struct TransferTally {
  int totalErrors = 0;
  int consecutiveErrors = 0;
  int errorLimit = 40;
  // No one at the keyboard (the command-line front, a headless run): the limits give up instead of
  // asking, a lost carrier ends the transfer without the alarm, an existing file is never replaced.
  bool unattended = false;
};
extern TransferTally tally;

// The receiver holds every byte the sender announced: an EOT now is the end of the file, or the
// damaged header of the last block sent again, whose rest follows at once; so an EOT's frame ends
// after ten characters' time of quiet (20 ms at least) instead of 0.98 s.
extern bool eotAwaited;

// Reads one frame or reply: `expected` bytes (the size hint), waiting `firstTimeout` hundredths of a
// second for the first byte and the mode's charTimeout between the later ones. A count of 0 is a
// time-out; when the transfer was abandoned (no carrier, "no" to Continue) the frame is left as it was.
void CollectFrame(Frame& frame, int expected, int firstTimeout);
// The carrier and Esc check of every loop (CheckCarrierLoss, or its unattended form).
void LineCheck();
bool TransferGoing();

void SendFrameRaw(const Frame& frame);
void SendFrameQuoted(const Frame& frame);
void SendReplyByteQuoted(std::uint8_t b);
// The reply after an error: NAK, or CAN when the limits are passed and the user gives up.
std::uint8_t CountError();
// "Continue? y/n" with fresh counts: NAK to go on, CAN (transfer abandoned) to give up.
std::uint8_t AskContinue();
void SendCancel();
void WaitLineQuiet(int tens);
// Blocks of 128 bytes and the time at the connection's speed ("%ld.%02ld", minutes and seconds).
void EstimateTransferTime(long size, int& blocks, std::string& text);

}  // namespace zx::transfer

/*
 * Receives a file or a batch by the internal block protocols, with `mode` already set by the
 * caller. ReceiveFiles switches the line to eight bits and, for a batch, alternates NextBatchName
 * with ReceiveOneFile. ReceiveOneFile has StartReceiving create the file and ask for the first
 * block, then lets CheckFrame judge each frame; good data goes through StoreRecords into the disk
 * buffer and from there through WriteRecords to the file. The functions share the state `r` and
 * the one `frame`. Clearing core::terminal.transferCarrier, as a disk error does, ends the loops.
 */
#include "transfer/receive_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/sounds.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "foundation/file_access.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/disk_buffer.h"
#include "transfer/framing.h"
#include "transfer/remote_names.h"
#include "transfer/send_files.h"
#include "transfer/transfer_mode.h"
#include "transfer/transfer_window.h"

namespace zx::transfer {

ReceiveSummary receiveSummary;

namespace {

// Stands for a length nobody announced. It counts down like a real one, and is large enough that
// blocks are stored whole until the EOT.
constexpr long kUnknownLength = 999999999;

struct ReceiverState {
  // Counts on past 255, while a block carries the low byte: after block 255 the expected number is
  // 256 and the byte on the line is 0.
  int lastGood = 0;
  int expected = 1;
  int lastSeen = 0;
  int frameLength = 133;
  std::uint8_t startChar = 'C';
  // RequestStart falls back to a simpler start once its attempts exceed this.
  int fallbackAt = 2;
  unsigned unitsReceived = 0;
  long remaining = kUnknownLength;
  bool lengthFromHeader = false;
  std::uint16_t fileDate = 0, fileTime = 0;
  bool stampKnown = false;
  // Records of 128 bytes in the disk buffer that are not yet in the file.
  int recordsHeld = 0;
  // Set from a windowed NAK until the next ACK: blocks already on their way are then dropped
  // without a new NAK each.
  bool resyncing = false;
  int skipped = 0;
  // Good blocks since the last reply. MegaLink normally sends no ACK, so setting this to 32000 is
  // the way to force one.
  int sinceAck = 0;
  int headerTries = 8;
  int handle = -1;
  std::string path;
  bool writeFailed = false;
  // Tells a batch the sender closed from one that broke off; ReceiveFiles reports failure without
  // it.
  bool batchEnded = false;
  bool fileCancelled = false;  // a file's own ending already said so
};

ReceiverState r;
// Passed on between steps: RequestStart leaves the first block here, and the loop in
// ReceiveOneFile begins by judging it.
Frame frame;

bool Going() { return core::terminal.transferCarrier; }

void RefreshStatus() { ShowReceiveCounters(r.unitsReceived, tally.totalErrors, r.expected, r.lastSeen); }

void ShowError(const char* text) {
  char line[80];
  std::snprintf(line, sizeof line, "%s at block #%u", text, r.unitsReceived & 0xFFFF);
  ShowEvent(line);
}

int CollectOneByte(int timeout) {
  Frame f;
  CollectFrame(f, 1, timeout);
  // An abandoned collect leaves the frame untouched, so this has to be asked before the count; the
  // caller sees a CAN. -1 is a time-out.
  if (!Going()) return ctl::kCan;
  return f.count > 0 ? f.first() : -1;
}

std::uint32_t GetLe(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  // Lowest byte first: 34 12 gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void SendAckTriple() {
  // Three copies with a pause after each, so that a damaged one does not leave the sender without
  // an answer.
  for (int i = 0; i < 3; ++i) {
    serial::PortPutByte(ctl::kAck);
    foundation::DelayUnits(10);
  }
}

// ---- replies ----

void SendReply(std::uint8_t reply, int n) {
  // Output still waiting is dropped in favour of the reply that now counts.
  serial::PurgeTx();
  if (!mode.windowed) {
    // The rest of a damaged block may still be arriving; a NAK sent into it would be followed by
    // old bytes instead of the repeated block.
    if (reply == ctl::kNak) WaitLineQuiet(50);
    serial::PortPutByte(reply);
    return;
  }
  if (reply == ctl::kNak) {
    r.resyncing = true;
    r.skipped = 0;
  } else {
    r.resyncing = false;
    // A MegaLink ACK is merely counted, unless a NAK is outstanding or the count has reached
    // 32000.
    if (mode.megaLink) {
      ++r.sinceAck;
      if (!mode.nakPending && r.sinceAck < 32000) return;
    }
  }
  r.sinceAck = 0;
  serial::PortPutByte(reply);
  // Number and complement, both quoted: block 5 is answered with 05 FA. The other windowed form
  // carries two bits of the number, so block 6 is answered with 2.
  if (mode.numberedReplies) {
    SendReplyByteQuoted(static_cast<std::uint8_t>(n));
    SendReplyByteQuoted(static_cast<std::uint8_t>(~n));
  } else {
    serial::PortPutByte(static_cast<std::uint8_t>(n & 3));
  }
  if (reply == ctl::kNak) {
    // What has arrived by now follows the damaged block and will be sent again. nakPending lets
    // the ACK of the repaired block through even in MegaLink.
    serial::DrainAndPurge();
    if (mode.megaLink) WaitLineQuiet(12);
    mode.nakPending = true;
  }
}

// ---- the disk side ----

void WriteRecords(long bytes) {
  if (bytes <= 0 || r.writeFailed) return;
  const bool slow = SettingOn("SLOW");
  if (mode.windowed && slow) {
    // A windowed sender keeps streaming during a write. Replies are let out first, the sender is
    // stopped, and the line must then stay quiet for a full second; bytes arriving meanwhile are
    // discarded and restart that second.
    serial::DrainTx();
    if (!mode.seaLink) serial::SendXoff();
    std::int32_t quietFrom = foundation::NowHundredths();
    while (foundation::ElapsedHundredths(quietFrom) < 100) {
      if (serial::PortGetByte() >= 0) quietFrom = foundation::NowHundredths();
      pc::Idle(pc::Now() + 10 * pc::kMillisecond);
    }
  }
  if (SettingOn("RS")) {
    // RTS stays down during the write to hold off incoming data, and must come up again whether or
    // not the write worked.
    serial::SetRts(false);
    foundation::DelayUnits(1);
  }
  const long written = foundation::WriteBlock(r.handle, DiskBuffer(), bytes);
  if (SettingOn("RS")) serial::SetRts(true);
  // The buffer counts as empty even after a failed write, so the final flush in ReceiveOneFile
  // does not try the same records again.
  r.recordsHeld = 0;
  serial::SendXonIfHeld();
  if (written < 0 || written != bytes) {
    ClearLine(12);
    foundation::ReportCannot("write to disk");
    if (!tally.unattended) core::AlarmUntilKey(0);
    // writeFailed blocks further writes and makes the file end as cancelled; clearing the carrier
    // flag gets the receive loops to stop.
    r.writeFailed = true;
    core::terminal.transferCarrier = false;
  }
}

void SetStamp() {
  // Works on the open handle, so it has to come before CloseFile.
  if (r.stampKnown) pc::dos::SetFileTime(r.handle, r.fileDate, r.fileTime);
}

// Takes `count` records from the frame and drops the padding after the announced end. With 300
// bytes remaining, two records leave 44, and the third writes 2 * 128 + 44 = 300. Records after
// that find `remaining` at 0 and are ignored.
void StoreRecords(int count) {
  std::uint8_t* buffer = DiskBuffer();
  const int limit = DiskBufferRecords();
  for (int i = 0; i < count; ++i) {
    // The data starts after the header byte, the number and its complement.
    std::memcpy(buffer + static_cast<std::size_t>(r.recordsHeld) * 128, frame.bytes.data() + 3 + i * 128, 128);
    if (r.remaining > 128) {
      r.remaining -= 128;
      ++r.recordsHeld;
      if (r.recordsHeld >= limit) WriteRecords(static_cast<long>(r.recordsHeld) * 128);
    } else if (r.remaining != 0) {
      WriteRecords(static_cast<long>(r.recordsHeld) * 128 + r.remaining);
      SetStamp();
      r.recordsHeld = 0;
      r.remaining = 0;
      // With the last announced byte stored, the sender has just the EOT left to send.
      eotAwaited = true;
    }
  }
  r.unitsReceived += static_cast<unsigned>(count);
  r.lastGood = r.expected;
}

void AckGood() {
  // Normally the ACK leaves before the block is stored, so the sender goes on during the disk
  // work. With SLOW set, ReceiveOneFile sends it after storing and a pause.
  if (!SettingOn("SLOW")) SendReply(ctl::kAck, r.expected);
  tally.consecutiveErrors = 0;
}

// ---- judging a frame ----

// A streamed frame short by a lost byte is made up by the next frame's header byte. Should its check
// pass by chance, the next frame's number is what follows, with no header byte before it. On a line
// that brings a byte at a time it may not have come yet, so it is waited for a few character times:
// a frame that really ends in its header byte is followed by the next header, or by nothing while the
// sender waits for a reply. A quoting protocol sends a number in its quote set as DLE, number ^ 0x40.
bool SwallowedNextHeader() {
  // Applies to numbered replies and to a frame whose last byte equals its own header byte; other
  // frames cannot show this damage.
  if (!mode.numberedReplies || frame.count < 4 || frame.bytes[frame.count - 1] != frame.bytes[0]) return false;
  const std::uint32_t rate = std::max<std::uint32_t>(serial::port.connectRate, 300);
  // Three characters of ten bits, at least 20 ms: 100 ms at 300 baud, while 9600 baud would give
  // about 3 ms and so gets the 20.
  const pc::Micros wait = std::max<pc::Micros>(20 * pc::kMillisecond, 3 * 10 * pc::kSecond / rate);
  const pc::Micros until = pc::Now() + wait;
  const bool quoting = !mode.quoteSet.empty();
  for (;;) {
    pc::ServicePoint();
    int next = -1;
    {
      // Interrupts are off so that the count and the bytes looked at belong together. The bytes
      // are peeked, not taken, as they belong to the next frame.
      pc::InterruptsOff off;
      const std::uint16_t waiting = serial::rxRing.Count();
      const std::uint8_t first = waiting > 0 ? serial::rxRing.Peek() : 0;
      if (waiting > 0 && !(quoting && first == ctl::kDle)) next = first;
      // When the DLE is there but its partner is not, `next` stays -1 and the wait goes on.
      if (waiting > 1 && quoting && first == ctl::kDle) next = serial::rxRing.PeekAt(1) ^ 0x40;
    }
    if (next >= 0) return next == ((frame.bytes[1] + 1) & 0xFF);
    if (pc::Now() >= until) return false;
    pc::Idle(until);
  }
}

// Tests run from the header inwards: complement, check value, number, then length for the header
// type. A good block is acknowledged and stored and returns early; an error falls through to the
// end, where CountError picks NAK or CAN. With SLOW set nothing is sent here and the caller sends
// `reply`.
void CheckFrame(std::uint8_t& reply) {
  reply = ctl::kAck;
  r.expected = r.lastGood + 1;
  r.lastSeen = frame.bytes[1];
  const std::uint8_t* b = frame.bytes.data();
  const char* error = nullptr;
  if (b[2] != static_cast<std::uint8_t>(~b[1])) {
    error = "Complement Error";
  } else if (b[0] == ctl::kSyn) {
    // The Telink header is block 0 and is valid only before any data. lastGood stays 0, so block 1
    // is still next.
    r.expected = 0;
    if (!(r.lastGood == 0 && b[1] == 0)) {
      // 3 bytes in front, 128 of data and a one-byte checksum make 132.
      error = "Block Sequence Error";
    } else if (frame.count != 132 || b[131] != Checksum8(b + 3, 128)) {
      error = "Checksum/CRC Error";
    } else {
      AckGood();
      r.fileTime = static_cast<std::uint16_t>(GetLe(b + 3 + 4, 2));
      r.fileDate = static_cast<std::uint16_t>(GetLe(b + 3 + 6, 2));
      r.stampKnown = r.fileDate != 0;
      r.remaining = static_cast<long>(GetLe(b + 3, 4));
      if (r.remaining < 0x3E8000) ShowEstimate(r.remaining);
      // An empty file brings no block, so it is stamped here and the EOT is expected at once.
      if (r.remaining == 0) SetStamp();
      eotAwaited = r.remaining == 0;
      return;
    }
  } else if (!CheckGood()) {
    error = "Checksum/CRC Error";
  } else if (SwallowedNextHeader()) {
    error = "Block Length Error";
  } else if (b[1] == static_cast<std::uint8_t>(r.lastGood)) {
    // A repeated block means our ACK was lost: without a window it is acknowledged again but not
    // stored. A windowed sender gets no reply for it.
    if (!mode.windowed) {
      ShowError("Duplicate Block Received");
      AckGood();
    }
    return;
  } else if (b[1] != static_cast<std::uint8_t>(r.expected)) {
    if (r.resyncing) ++r.skipped;
    const int want = r.expected & 0xFF;
    // Ahead also across the wrap: when 250 is wanted and 3 arrives, the second test applies.
    const bool ahead = b[1] > want || (want > 0xF5 && b[1] < 10);
    // Blocks ahead of the wanted one were sent before our NAK arrived, so nine are passed over in
    // silence. The tenth suggests that the NAK was lost, and it counts as an error that asks
    // again.
    if (r.resyncing && ahead && r.skipped < 10) return;
    r.resyncing = false;
    error = "Block Sequence Error";
  } else if (b[0] == ctl::kSoh) {
    if (frame.count != r.frameLength) {
      error = "Block Length Error";
    } else {
      // The ACK must go before nakPending is cleared, or MegaLink would hold back the one for the
      // repaired block.
      AckGood();
      StoreRecords(1);
      mode.nakPending = false;
      return;
    }
  } else if (b[0] == ctl::kStx) {
    // 1024 bytes of data with 3 in front, and one checksum byte or two CRC bytes behind.
    const int want = mode.checkKind == CheckKind::kChecksum ? 1028 : 1029;
    if (frame.count != want) {
      error = "Block Length Error";
    } else {
      AckGood();
      StoreRecords(8);
      return;
    }
  } else if (b[0] == ctl::kEm) {
    // 3 + 512 + 4: half a kilobyte with a 32-bit CRC, stored as four records.
    if (frame.count != 519) {
      error = "Block Length Error";
    } else {
      AckGood();
      StoreRecords(4);
      mode.nakPending = false;
      return;
    }
  } else {
    error = "Start of Header Error";
  }
  ShowError(error);
  reply = CountError();
  if (!SettingOn("SLOW")) SendReply(reply, r.expected);
}

// ---- the start of a file ----

void Downgrade() {
  // Steps from 'W' to 'C' to NAK, dropping the window and then the CRC; the frame gets one byte
  // shorter with the checksum.
  if (r.startChar == 'C') {
    r.startChar = ctl::kNak;
    mode.checkKind = CheckKind::kChecksum;
    r.frameLength = 132;
  } else if (r.startChar == 'W') {
    r.startChar = 'C';
  }
  // The window survives only for numbered replies.
  mode.windowed = mode.numberedReplies;
  r.fallbackAt += 2;
}

void RequestStart() {
  // Asks up to six times for the first block and leaves it in `frame`. Starting from 'W', the
  // requests are W, W, W, C, C, NAK, as attempts 3 and 5 pass the limits 2 and 4.
  r.frameLength = 133;
  r.startChar = 'C';
  mode.checkKind = mode.megaLink ? CheckKind::kCrc32 : CheckKind::kCrc16;
  r.fallbackAt = 2;
  if (mode.numberedReplies) {
    r.startChar = ctl::kNak;
  } else if (mode.windowed) {
    r.startChar = 'W';
  } else if (core::checksumToggle && !mode.batch && !mode.oneK) {
    Downgrade();
    r.fallbackAt = 2;
  }
  for (int attempts = 0; attempts < 6;) {
    if (attempts > r.fallbackAt) Downgrade();
    if (!mode.numberedReplies) {
      // The first request goes at once: a sender started before us is waiting for it, and ours keeps
      // a request that arrives before it listens.
      serial::PurgeRx();
      serial::PortPutByte(r.startChar);
    } else if (attempts > 0) {
      // The first SEAlink request is the ACK of block 0 that StartReceiving has sent already;
      // repeats are a NAK for block 1 with its complement.
      serial::PortPutByte(r.startChar);
      serial::PortPutByte(0x01);
      serial::PortPutByte(0xFE);
    }
    if (!mode.batch) StartTransferClock();
    CollectFrame(frame, r.frameLength, 800);
    ++attempts;
    if (!Going()) {
      // The abandoned collect left old bytes in the frame; a CAN of one byte makes the callers see
      // an ending.
      frame.count = 1;
      frame.bytes[0] = ctl::kCan;
      return;
    }
    if (frame.count == 0) continue;
    const std::uint8_t b = frame.first();
    // An EOT in answer to the request is an empty file (standard senders send no block for one).
    if (b == ctl::kSoh || b == ctl::kStx || b == ctl::kEtx || b == ctl::kSyn || b == ctl::kCan || b == ctl::kEm ||
        (b == ctl::kEot && frame.count == 1))
      return;
  }
}

// 0 when the file was created and the sender started.
int StartReceiving(const std::string& name) {
  // Created before the sender is asked for data, so a bad name or full directory fails before any
  // block is on the line.
  r.handle = foundation::CreateFile(r.path.c_str());
  if (r.handle < 0) {
    foundation::ReportCannot("create file");
    if (!tally.unattended) {
      screen::PutText(" Strike any key...");
      screen::KeyBuffer key;
      screen::WaitKey(key);
    }
    return 1;
  }
  for (int row = 1; row <= 12; ++row) ClearLine(row);
  r.unitsReceived = 0;
  r.lastGood = 0;
  r.expected = 1;
  tally.totalErrors = tally.consecutiveErrors = 0;
  r.recordsHeld = 0;
  DrawHeadings(true);
  if (mode.numberedReplies) {
    // Acknowledges block 0, the header that ReceiveSeaLinkHeader read; this starts the data.
    serial::PortPutByte(ctl::kAck);
    serial::PortPutByte(0x00);
    serial::PortPutByte(0xFF);
  } else if (!r.lengthFromHeader) {
    r.remaining = kUnknownLength;
  }
  eotAwaited = r.lengthFromHeader && r.remaining == 0;
  RequestStart();
  // After a fall to checksum the name "XMODEM" stands, so the header byte is examined further just
  // for a cancel.
  if (mode.checkKind == CheckKind::kChecksum && frame.first() != ctl::kCan && frame.first() != ctl::kEtx) return 0;
  char line[96];
  line[0] = 0;
  // The first header byte shows what the sender really speaks, which sets the protocol line and
  // tag.
  switch (frame.count > 0 ? frame.first() : 0) {
    case ctl::kSoh:
      ShowCheckMode();
      if (mode.numberedReplies) {
        std::snprintf(line, sizeof line, "  SEAlink: %s", name.c_str());
        protocolTag = "SEALNK";
      } else if (mode.windowed) {
        std::snprintf(line, sizeof line, "  WXmodem Protocol.");
        protocolTag = "WXMODM";
      } else if (mode.batch) {
        std::snprintf(line, sizeof line, "  Modem7 Mode: %s", name.c_str());
        protocolTag = "MODEM7";
      }
      break;
    case ctl::kStx:
      ShowCheckMode();
      if (mode.batch) {
        std::snprintf(line, sizeof line, "  Ymodem Batch: %s", name.c_str());
        protocolTag = "BYMODM";
      } else {
        std::snprintf(line, sizeof line, "  Ymodem Protocol.");
        protocolTag = "YMODEM";
      }
      break;
    case ctl::kSyn:
      ShowCheckMode();
      if (mode.oneK) {
        std::snprintf(line, sizeof line, "  1k Telink Mode: %s", name.c_str());
        protocolTag = "1kTLNK";
      } else {
        std::snprintf(line, sizeof line, "  Telink Mode: %s", name.c_str());
        protocolTag = "TELINK";
      }
      break;
    case ctl::kEm:
      ShowCheckMode();
      std::snprintf(line, sizeof line, "  MegaLink: %s", name.c_str());
      protocolTag = "MEGLNK";
      mode.checkKind = CheckKind::kCrc32;
      break;
    case ctl::kEtx:
    case ctl::kCan:
      core::terminal.transferCarrier = false;
      break;
    default:
      break;
  }
  if (line[0] != 0) ShowProtocolLine(line);
  return 0;
}

// An EOT or CAN counts only in a frame under 91 bytes. A longer one is a block whose header byte
// was damaged into that value; it goes to CheckFrame and is asked for again. A time-out, count 0,
// is no ending.
bool ShortCancel() {
  return frame.count < 91 && frame.count > 0 && (frame.first() == ctl::kCan || frame.first() == ctl::kEot);
}

// Asks whether an existing file is to be replaced; true for yes.
bool ReplaceExisting(const std::string& path) {
  // Nobody can answer, so the file is kept.
  if (tally.unattended) return false;
  screen::WindowOpen(10, 20, 71, 24, "File EXISTS!");
  screen::PrintFormatted("\n    '%s' already exists.   PRESS KEY! ", path.c_str());
  core::AlarmUntilKey(0);
  screen::PutText("\n\n    Continue?  y/n  ");
  std::uint8_t answer = 0;
  for (;;) {
    screen::KeyBuffer key;
    screen::WaitKey(key);
    if (key.extended()) continue;
    answer = static_cast<std::uint8_t>(std::toupper(key.character()));
    if (answer == 'Y' || answer == 'N' || answer == 27) break;
  }
  screen::WindowClose();
  return answer == 'Y';
}

int ReceiveOneFile(const std::string& name, const std::string& directory) {
  protocolTag = "XMODEM";
  r.sinceAck = 0;
  r.skipped = 0;
  r.resyncing = false;
  r.writeFailed = false;
  tally.errorLimit = 40;
  r.path = directory + name;
  if (!mode.numberedReplies) serial::DrainAndPurge();
  // Checked before anything is created, so a refusal leaves the existing file untouched.
  if (foundation::FileExists(r.path.c_str()) && !ReplaceExisting(r.path)) {
    screen::NewLine();
    if (tally.unattended) {
      ShowEvent("File EXISTS!");
      SendCancel();
    }
    return 1;
  }
  if (StartReceiving(name) != 0) return 1;

  // The outer loop judges a frame; the inner one fetches the next, handling time-outs and status
  // requests itself so that CheckFrame does not see them.
  while (!ShortCancel() && Going()) {
    std::uint8_t reply = ctl::kAck;
    CheckFrame(reply);
    if (SettingOn("SLOW") && Going()) {
      foundation::PauseSeconds(1);
      SendReply(reply, r.expected);
    }
    while (Going()) {
      RefreshStatus();
      CollectFrame(frame, r.frameLength, 1000);
      if (!Going()) break;
      if (frame.count == 0) {
        ShowError("Timeout error");
        // CheckFrame may have left the last good number here; the NAK has to name the block after
        // it.
        r.expected = r.lastGood + 1;
        SendReply(CountError(), r.expected);
        continue;
      }
      if (frame.first() == ctl::kRs && mode.megaLink) {
        ShowError("Status request received");
        // Forces the ACK past MegaLink's holding back, so the sender learns which block arrived
        // last.
        r.sinceAck = 32000;
        SendReply(ctl::kAck, r.lastGood);
        continue;
      }
      break;
    }
  }
  mode.nakPending = false;
  eotAwaited = false;
  RefreshStatus();
  serial::DrainAndPurge();
  int status = 0;
  if (!Going()) {
    // Reached when the carrier, the user or the disk ended the transfer: the sender is told to
    // stop, and the CAN put into the frame selects the cancelled ending below.
    SendCancel();
    frame.count = 1;
    frame.bytes[0] = ctl::kCan;
    status = 1;
  }
  // Records are left when the EOT came before the length ran out, as with an unknown length; such
  // a file is a multiple of 128 bytes long. A cancelled file keeps what was received too.
  if (r.recordsHeld != 0) WriteRecords(static_cast<long>(r.recordsHeld) * 128);
  // The length the sender announced and did not deliver: the file is short, not complete.
  const bool shortFile = r.lengthFromHeader && r.remaining > 0 && r.remaining != kUnknownLength;
  if (frame.first() == ctl::kCan || r.writeFailed) {
    status = 1;
    r.fileCancelled = true;
    ShowEnding(Ending::kCanceled);
  } else {
    // The EOT is answered after the last write, so a disk error there still ends as cancelled
    // instead of being acknowledged.
    r.sinceAck = 32000;
    if (mode.megaLink) {
      SendAckTriple();
    } else {
      SendReply(ctl::kAck, r.lastGood);
    }
    serial::DrainTx();
    if (shortFile) {
      status = 1;
      ShowEnding(Ending::kCanceled);
    } else {
      ShowEnding(Ending::kReceived);
      std::snprintf(transferElapsed, sizeof transferElapsed, "%s", ElapsedText());
      char text[160];
      std::snprintf(text, sizeof text, "%s RX: %s", protocolTag.c_str(), name.c_str());
      serial::PerformanceRating(r.handle, text, transferElapsed);
      status = 0;
    }
  }
  // Stamped after the last write and before the close, so that writing does not replace the date.
  if (status == 0 && r.stampKnown) SetStamp();
  foundation::CloseFile(r.handle, r.path.c_str());
  r.handle = -1;
  ClearLine(8);
  ClearLine(11);
  ClearLine(12);
  return status;
}

// ---- the three header readers ----

enum class Answer { kAck, kNak, kCan };

Answer ReceiveModem7Name(std::string& field) {
  field.clear();
  // The sum starts with SUB itself: 0x1A plus 'A' (0x41) gives 0x5B. The sender ends the name with
  // SUB, gets the sum back and answers ACK if it agrees.
  unsigned sum = ctl::kSub;
  int attempts = 0;
  bool greeted = false;
  serial::DrainAndPurge();
  serial::PortPutByte(ctl::kNak);
  for (int position = 0; position <= 21;) {
    const int c = CollectOneByte(800);
    if (!Going()) return Answer::kCan;
    if (c < 0) {
      // A sender that ends the batch waits for the answer to its EOT. Silence after the greeting
      // alone is that EOT damaged into an ACK: asking again brings the EOT again. Silence after a
      // single byte without greeting is that EOT damaged into a byte taken for the name, and our
      // ACK of it ended the sender's batch (only after a file: before one there is no EOT to damage).
      if (position == 1 && greeted) return Answer::kNak;
      if (position == 1 && field.size() == 1 && receiveSummary.filesComplete > 0) {
        r.batchEnded = true;
        return Answer::kCan;
      }
      // Silence in the middle of a name gives up. Before the first byte the NAK is repeated, until
      // the tenth time-out.
      if (position != 0) return Answer::kCan;
      serial::PortPutByte(ctl::kNak);
      StartTransferClock();
      if (++attempts >= 10) return Answer::kCan;
      continue;
    }
    switch (c) {
      case ctl::kSoh:
      case ctl::kStx:
      case ctl::kSyn:
      case ctl::kCan:
        return Answer::kCan;
      case ctl::kEot:
        serial::PortPutByte(ctl::kAck);
        serial::DrainTx();
        r.batchEnded = true;
        return Answer::kCan;
      case ctl::kAck:
        // An ACK as the first byte is the sender's greeting; a later one confirms the name.
        if (position != 0) return Answer::kAck;
        greeted = true;
        break;
      case ctl::kNak:
      case ctl::kNameRejected:
        return Answer::kNak;
      case ctl::kSub:
        serial::PortPutByte(static_cast<std::uint8_t>(sum & 0xFF));
        break;
      default:
        serial::PortPutByte(ctl::kAck);
        field += static_cast<char>(c);
        sum += static_cast<unsigned>(c);
        break;
    }
    ++position;
  }
  return Answer::kCan;
}

Answer ReceiveSeaLinkHeader(std::string& name) {
  serial::DrainAndPurge();
  name.clear();
  mode.checkKind = CheckKind::kCrc16;
  // Block 0 is asked for with 'C' until something arrives, then with NAK.
  std::uint8_t request = 'C';
  // The two-byte case below changes the time-out, so it is put back on both ways out.
  const std::int32_t keptTimeout = mode.charTimeout;
  Answer answer = Answer::kCan;
  for (int attempts = 0; attempts <= r.headerTries;) {
    StartTransferClock();
    serial::PurgeRx();
    serial::PortPutByte(request);
    serial::PortPutByte(0x01);
    serial::PortPutByte(0xFE);
    CollectFrame(frame, 133, 800);
    ++attempts;
    if (!Going()) break;
    const std::uint8_t* b = frame.bytes.data();
    std::uint8_t first = frame.count > 0 ? b[0] : 0;
    if (first == ctl::kSoh && frame.count >= 133) {
      if (b[1] != 0) {
        ShowError("Block Sequence Error");
      } else if (Crc16Of(b + 3, 128) != static_cast<std::uint16_t>(b[131] << 8 | b[132])) {
        ShowError("Checksum/CRC Error");
      } else {
        r.fileTime = static_cast<std::uint16_t>(GetLe(b + 3 + 4, 2));
        r.fileDate = static_cast<std::uint16_t>(GetLe(b + 3 + 6, 2));
        r.stampKnown = r.fileDate != 0;
        r.remaining = static_cast<long>(GetLe(b + 3, 4));
        r.lengthFromHeader = true;
        if (r.remaining < 0x3E8000) ShowEstimate(r.remaining);
        // A flag byte in the header picks the CRC's starting value for MegaLink; ReceiveFiles sets
        // it back to 0 at the end.
        mode.crcInit = b[3 + 24] == 1 && mode.megaLink ? 0xFFFF : 0;
        // At most 16 characters, ending at the first zero byte if there is one.
        name.assign(reinterpret_cast<const char*>(b + 3 + 8), 16);
        const std::size_t nul = name.find('\0');
        if (nul != std::string::npos) name.resize(nul);
        mode.charTimeout = keptTimeout;
        return Answer::kAck;
      }
    } else if (first == ctl::kSoh) {
      ShowError("Block Length Error");
    } else if (frame.count == 2 && first != ctl::kEot && first != ctl::kCan) {
      // Two stray bytes get one more attempt with this time-out; from the second attempt on they
      // are taken as the end of the batch.
      mode.charTimeout = 200;
      if (attempts >= 2) {
        serial::PortPutByte(ctl::kCr);
        first = ctl::kEot;
      }
    } else if (frame.count > 0 && first != ctl::kEot && first != ctl::kCan) {
      ShowError("Start of Header Error");
    }
    if (first == ctl::kEot) {
      if (mode.megaLink) {
        SendAckTriple();
      } else {
        serial::PortPutByte(ctl::kAck);
        serial::PortPutByte(0x00);
        serial::PortPutByte(0xFF);
      }
      r.batchEnded = true;
      break;
    }
    if (frame.count > 0) request = ctl::kNak;
    if (first == ctl::kEtx || first == ctl::kCan) break;
  }
  mode.charTimeout = keptTimeout;
  return answer;
}

Answer ReceiveYmodemHeader(std::string& name) {
  serial::DrainAndPurge();
  name.clear();
  mode.checkKind = CheckKind::kCrc16;
  std::uint8_t request = 'C';
  for (int attempts = 0; attempts < r.headerTries;) {
    serial::PurgeRx();
    serial::PortPutByte(request);
    StartTransferClock();
    CollectFrame(frame, 133, 800);
    ++attempts;
    if (!Going()) return Answer::kCan;
    const std::uint8_t* b = frame.bytes.data();
    const std::uint8_t first = frame.count > 0 ? b[0] : 0;
    if (first == ctl::kSoh || first == ctl::kStx) {
      // The header may come in a short or a long block; 5 more bytes are number, complement,
      // header byte and CRC.
      const int payload = first == ctl::kSoh ? 128 : 1024;
      if (b[1] != 0) {
        ShowError("Block Sequence Error");
      } else if (frame.count != payload + 5 ||
                 Crc16Of(b + 3, payload) != static_cast<std::uint16_t>(b[payload + 3] << 8 | b[payload + 4])) {
        ShowError("Checksum/CRC Error");
      } else {
        // Acknowledged even when the name is empty, since the closing header of a batch needs its
        // answer too.
        serial::PortPutByte(ctl::kAck);
        const YmodemHeader header = ParseYmodemHeader(b + 3, payload);
        if (header.name.empty()) {
          r.batchEnded = true;
          return Answer::kCan;
        }
        name = header.name;
        r.lengthFromHeader = header.lengthKnown;
        r.remaining = header.lengthKnown ? header.length : kUnknownLength;
        r.stampKnown = header.dateKnown;
        r.fileDate = header.dosDate;
        r.fileTime = header.dosTime;
        if (header.lengthKnown && header.length < 0x3E8000) ShowEstimate(header.length);
        return Answer::kAck;
      }
    } else if (frame.count > 0 && first != ctl::kEot && first != ctl::kCan) {
      ShowError("Start of Header Error");
    }
    if (frame.count > 0) request = ctl::kNak;
    if (first == ctl::kEot) {
      // A sender that ends a batch with a lone EOT at the header stage.
      serial::PortPutByte(ctl::kAck);
      r.batchEnded = true;
      return Answer::kCan;
    }
    if (first == ctl::kEtx || first == ctl::kCan) break;
  }
  return Answer::kCan;
}

// The next name of a batch; false when there is none (end of batch or failure).
bool NextBatchName(std::string& name) {
  for (int restarts = 0; restarts < 10; ++restarts) {
    name.clear();
    StartTransferClock();
    // Cleared for each file, or one without these details would inherit the length and date of the
    // file before.
    r.lengthFromHeader = false;
    r.stampKnown = false;
    r.remaining = kUnknownLength;
    Answer answer = Answer::kCan;
    std::string field;
    if (mode.numberedReplies) {
      answer = ReceiveSeaLinkHeader(name);
    } else if (mode.ymodemBatch) {
      answer = ReceiveYmodemHeader(name);
    } else {
      answer = ReceiveModem7Name(field);
    }
    // NAK means the name was spoilt, so it is asked for again, up to ten rounds; CAN covers both
    // the end and a failure, told apart by batchEnded.
    if (answer == Answer::kNak) continue;
    if (answer == Answer::kCan) return false;
    if (!mode.numberedReplies && !mode.ymodemBatch) {
      // Modem7 sends 8 and 3 characters padded with blanks: "TEST    ZIP" becomes "TEST.ZIP", and
      // "README" loses the dot left by an empty extension.
      field.resize(11, ' ');
      std::string base = field.substr(0, 8);
      base = base.substr(0, base.find(' '));
      std::string ext = field.substr(8, 3);
      ext = ext.substr(0, ext.find(' '));
      name = base + "." + ext;
      if (!name.empty() && name.back() == '.') name.pop_back();
    }
    return true;
  }
  return false;
}

}  // namespace

YmodemHeader ParseYmodemHeader(const std::uint8_t* payload, int size) {
  YmodemHeader h;
  int i = 0;
  while (i < size && payload[i] != 0) ++i;
  // Without a zero byte the whole payload is taken as the name; an empty name is how the caller
  // recognises the end of a batch.
  h.name.assign(reinterpret_cast<const char*>(payload), static_cast<std::size_t>(i));
  // Standard senders follow the name with "length mtime mode ...": decimal, then octal seconds.
  if (i + 1 < size && payload[i + 1] >= '0' && payload[i + 1] <= '9') {
    std::string info(reinterpret_cast<const char*>(payload + i + 1), static_cast<std::size_t>(size - i - 1));
    // Cuts the text at its first zero byte, so the padding is not parsed.
    info.resize(std::strlen(info.c_str()));
    char* end = nullptr;
    const long length = std::strtol(info.c_str(), &end, 10);
    if (end != info.c_str() && length >= 0) {
      h.lengthKnown = true;
      h.length = length;
      char* end2 = nullptr;
      const long long mtime = std::strtoll(end, &end2, 8);
      if (end2 != end && mtime > 0) {
        const std::time_t t = static_cast<std::time_t>(mtime);
        std::tm local{};
        // A DOS date holds the years 1980 to 2107 in seven bits; times outside that range leave
        // the date unknown.
        if (localtime_r(&t, &local) != nullptr && local.tm_year >= 80 && local.tm_year < 208) {
          h.dateKnown = true;
          // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639. The time below keeps two-second
          // steps.
          h.dosDate = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
          h.dosTime = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
        }
      }
    }
  }
  return h;
}

int ReceiveFiles(const std::string& spec) {
  receiveSummary = ReceiveSummary{};
  r = ReceiverState{};
  eotAwaited = false;
  r.headerTries = 8;
  ShowEscapeHint(true);
  core::terminal.transferCarrier = true;
  const serial::PortState saved = serial::port;
  // Reprogramming the UART clears its FIFO: only when the format changes.
  const bool reformat = saved.dataBits != 8 || saved.parity != 0;
  // Blocks use all eight bits of a byte, so seven data bits or parity would spoil them. The saved
  // format is restored at the end.
  if (reformat) serial::PortSetLine(saved.portRate, saved.connectRate, saved.stopBits, 8, 0);
  const std::uint8_t keptStrip = serial::port.stripReceived;
  serial::port.stripReceived = 0;
  r.unitsReceived = 0;

  int status = 1;
  if (!mode.batch) {
    // A single file is created under the name as typed, directory included.
    status = ReceiveOneFile(spec, "");
    if (status == 0) ++receiveSummary.filesComplete;
  } else {
    std::string directory;
    // For a batch only the directory part counts, as the names come from the sender: "C:\DL\*.*"
    // gives "C:\DL\".
    const std::size_t cut = spec.find_last_of(":\\/");
    if (cut != std::string::npos && cut < 80) directory = spec.substr(0, cut + 1);
    std::string name;
    status = NextBatchName(name) ? 0 : 1;
    // The first header waits longer for a sender to be started; between files it is already
    // running.
    r.headerTries = 3;
    while (status == 0) {
      status = ReceiveOneFile(ReceiveNameFor(name, directory), directory);
      if (status != 0) break;
      ++receiveSummary.filesComplete;
      if (!NextBatchName(name)) {
        // No further name may be the end or a failure; batchEnded decides that below.
        status = 0;
        break;
      }
    }
    // A header that never came whole is not the end the sender meant: the batch failed.
    if (!r.batchEnded && status == 0) status = 1;
    // A failed batch says so, also when what ended it looked like an end (noise taken for the EOT
    // of the first header) and no file's own ending has spoken.
    if (status != 0 && !r.fileCancelled) ShowEnding(Ending::kCanceled);
    receiveSummary.batchEnded = r.batchEnded;
  }
  receiveSummary.failed = status != 0;
  if (reformat) serial::PortSetLine(saved.portRate, saved.connectRate, saved.stopBits, saved.dataBits, saved.parity);
  serial::port.stripReceived = keptStrip;
  transferResult = status;
  mode.crcInit = 0;
  return status;
}

}  // namespace zx::transfer

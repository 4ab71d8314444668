/*
 * Sends the files of sendList one after another over the serial line. SendFiles sets up the line
 * and the frame slots, waits for the receiver where the protocol needs it, and runs SendOneFile,
 * which sends an optional header block, then the data, then EOT. Blocks are built from the disk
 * buffer into numbered slots and stay there for resending; replies come back through AwaitReplies
 * and GetReply, and RecoverFromError repeats what was refused. All of this shares the state in s,
 * the global mode and the tally, so the order of calls matters.
 */
#include "transfer/send_files.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/program_state.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "foundation/file_access.h"
#include "foundation/memory_check.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/disk_buffer.h"
#include "transfer/framing.h"
#include "transfer/transfer_mode.h"
#include "transfer/transfer_window.h"

namespace zx::transfer {

// Worked through in order; a protocol without batch mode sends the first entry and stops.
std::vector<SendItem> sendList;
// 0 when done, 1 when cancelled, 3 when a file could not be opened.
int transferResult = 0;

namespace {

constexpr int kDone = 0x7fff;

// The state of one file's transfer. SendFiles puts a fresh one in place before each file, so
// nothing here carries over to the next.
struct SenderState {
  int nextBlock = 1;
  int blockSlot = 0, nextSlot = 0;
  // Number of slots in use less one, and a power of two less one: a block's slot is its number &
  // slotMask. It must stay below the slot count chosen in SendFiles.
  int slotMask = 3;
  // How many blocks may be unanswered before the sender waits. 1 means that every reply is
  // collected before going on.
  int window = 1;
  // Bytes in one reply: 1 for a bare ACK or NAK, 2 with a slot number, 3 with a block number and
  // its complement.
  int replyLength = 1;
  int outstanding = 0;
  // Where the count back in GetReply stops, to find how many blocks an ACK covers.
  int lastAckedSlot = 0;
  // The slot the last reply speaks of; RecoverFromError resends from here.
  int namedSlot = 0;
  int reportedPacket = 0;
  int lastBlockShown = 0;
  // Both unit counts are in 128-byte records whatever the block size, so progress stays right when
  // 1K blocks fall back to short ones.
  unsigned unitsSent = 0;
  unsigned unitsTotal = 0;
  long fileSize = 0;
  std::uint16_t fileDate = 0, fileTime = 0;
  int loopState = 0;
  // Makes AwaitReplies ask a MegaLink receiver for its status instead of waiting for an unprompted
  // reply.
  bool endReached = false;
  bool receiverStarted = false;
  Frame reply;
  // A reply collected while the disk buffer was being refilled, kept for the next TakeReply.
  Frame savedReply;
  int result = 0;
  // The file.
  int handle = -1;
  std::string name;
  // 0 asks for a refill, a negative value marks the end of the file.
  int diskBytesLeft = 0;
  int diskRecord = 0;
  // Keeps the first block's disk read from waiting for replies, as no data block has been sent
  // yet.
  bool forceFast = false;
};

SenderState s;
// Frames stay here after sending so that they can be sent again. A slot is reused slotMask + 1
// blocks later.
std::vector<Frame> slots;

// False once the transfer is to stop. The waits return early on it, so callers test it before
// trusting a reply.
bool Going() { return core::terminal.transferCarrier; }

// Puts a one-byte reply in place as if it had been received, so that local decisions and lost
// lines take the same path as real answers.
void SetReply(Frame& f, std::uint8_t b) {
  f.count = 1;
  f.bytes[0] = b;
}

void RefreshStatus() {
  ShowSendCounters(s.unitsSent, tally.totalErrors, s.outstanding, s.lastBlockShown);
}

// ---- the disk side ----

// The next 128-byte record of the file, or nullptr at its end.
const std::uint8_t* NextRecord();

// Builds block nextBlock in the slot but does not advance the number; AfterNewBlock does that once
// the block is sent. Every block has its full size: a 1K block with three records left in the file
// gets five records of SUB.
void BuildBlock(int slot) {
  Frame& f = slots[static_cast<std::size_t>(slot)];
  int records = 1;
  std::uint8_t header = ctl::kSoh;
  if (mode.megaLink) {
    header = ctl::kEm;
    records = 4;
  } else if (mode.oneK) {
    header = ctl::kStx;
    records = 8;
  }
  f.bytes[0] = header;
  f.bytes[1] = static_cast<std::uint8_t>(s.nextBlock);
  // The complement lets the receiver check the number: block 1 goes out as 01 FE, block 256 as 00
  // FF.
  f.bytes[2] = static_cast<std::uint8_t>(~s.nextBlock);
  std::uint8_t* data = f.bytes.data() + 3;
  for (int r = 0; r < records; ++r) {
    const std::uint8_t* record = NextRecord();
    if (record != nullptr) {
      std::memcpy(data + r * 128, record, 128);
    } else {
      std::memset(data + r * 128, ctl::kSub, 128);
    }
  }
  // The check is taken once the data is whole: a refill of the disk buffer may wait for replies,
  // and collecting them uses the same check registers.
  CheckReset();
  CheckAddBytes(data, records * 128);
  CheckFinish(f.bytes.data(), 0);
  // The check goes high byte first. The frame comes to 132 bytes for 128 data bytes with a
  // checksum, 1029 for 1K with CRC-16 and 519 for MegaLink with CRC-32.
  int n = 3 + records * 128;
  if (mode.checkKind != CheckKind::kChecksum) f.bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(check.high >> 8);
  f.bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(check.high);
  if (mode.checkKind == CheckKind::kCrc32) {
    f.bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(check.low >> 8);
    f.bytes[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(check.low);
  }
  f.count = static_cast<std::int16_t>(n);
}

void AwaitReplies(Frame& reply);

const std::uint8_t* NextRecord() {
  if (s.diskBytesLeft < 0) return nullptr;
  std::uint8_t* buffer = DiskBuffer();
  if (s.diskBytesLeft == 0) {
    // With SLOW set, the line is quiet while the disk is read: all outstanding blocks are answered
    // first, which is why the window drops to 1 for this wait. The answer goes to savedReply
    // because the caller is in the middle of building a block.
    if (SettingOn("SLOW") && !s.forceFast) {
      serial::DrainTx();
      if (SettingOn("FD")) foundation::PauseSeconds(1);
      const int keptWindow = s.window;
      s.endReached = true;
      s.window = 1;
      AwaitReplies(s.savedReply);
      s.window = keptWindow;
      s.endReached = false;
      // This ACK speaks of earlier blocks; left in place, TakeReply would take it for the answer
      // to the block now being built.
      if (mode.megaLink && s.savedReply.count > 0 && s.savedReply.first() == ctl::kAck) s.savedReply.count = 0;
    }
    const long want = static_cast<long>(DiskBufferRecords()) * 128;
    const long got = foundation::ReadBlock(s.handle, buffer, want);
    if (got <= 0) {
      s.diskBytesLeft = -1;
      return nullptr;
    }
    // Rounded up to whole records: 300 bytes become 384, the last 84 of them SUB. A read error
    // ends the data just as the end of the file does.
    const long padded = (got + 127) / 128 * 128;
    for (long i = got; i < padded; ++i) buffer[i] = ctl::kSub;
    s.diskBytesLeft = static_cast<int>(padded);
    s.diskRecord = 0;
  }
  ++s.diskRecord;
  s.diskBytesLeft -= 128;
  return buffer + static_cast<std::size_t>(s.diskRecord - 1) * 128;
}

// ---- sending and replies ----

void SendSlot(int slot) {
  const Frame& f = slots[static_cast<std::size_t>(slot)];
  // The quoted form goes out when exactly one of the two flags is set; with both or neither the
  // frame goes raw.
  if (mode.windowed != mode.seaLink) {
    SendFrameQuoted(f);
  } else {
    SendFrameRaw(f);
  }
  ++s.outstanding;
  s.lastBlockShown = f.bytes[1];
}

// What follows every send of a new block: the counters, the next number and slot, the end of the data
// and, for the plain protocols, the next block built while the receiver checks this one.
void AfterNewBlock(int frameLength) {
  // The counters are shown before they move on, so the display still speaks of the units before
  // this block.
  RefreshStatus();
  ++s.nextBlock;
  s.nextSlot = s.nextBlock & s.slotMask;
  // The header and check bytes vanish in the division: 132 / 128 is 1, 519 / 128 is 4 and 1029 /
  // 128 is 8.
  s.unitsSent += static_cast<unsigned>(frameLength / 128);
  // Nothing is left to send, so a window of 1 makes the next wait collect every open reply before
  // the file counts as done.
  if (s.unitsSent >= s.unitsTotal) {
    s.window = 1;
    if (mode.megaLink) s.endReached = true;
  } else if (!mode.windowed) {
    BuildBlock(s.nextSlot);
  }
}

// Uses up the reply saved during a disk refill before waiting for a new one, so that a NAK seen
// there is not lost.
void TakeReply() {
  if (s.savedReply.count > 0 && s.savedReply.first() != 0) {
    s.reply = s.savedReply;
    s.savedReply.count = 0;
  } else {
    AwaitReplies(s.reply);
  }
}

// A reply has begun to arrive. The receiver's driver XON and XOFF (sent as its ring fills and drains,
// and not always taken by our own flow control) are not replies and are dropped here.
bool BytesWaiting() {
  pc::ServicePoint();
  for (;;) {
    int next = -1;
    {
      // The receive ring is also filled by the interrupt side, so the test and the peek must be
      // one step.
      pc::InterruptsOff off;
      if (!serial::rxRing.Empty()) next = serial::rxRing.Peek();
    }
    if (next != ctl::kXon && next != ctl::kXoff) return next >= 0;
    serial::TakeRxByte();
  }
}

// Drains what is being sent; what came meanwhile is dropped unless it begins with an ACK.
void DrainKeepingAck() {
  serial::DrainTx();
  pc::ServicePoint();
  int next = -1;
  {
    pc::InterruptsOff off;
    if (!serial::rxRing.Empty()) next = serial::rxRing.Peek();
  }
  if (next != ctl::kAck) serial::PurgeRx();
}

// Reads one reply, works out which slot it names and, for an ACK, lowers the outstanding count. A
// CAN returns at once. After ten tries without ACK, NAK or CAN it returns what the last try left,
// which callers treat as an error.
void GetReply(Frame& reply) {
  for (int restart = 0; restart < 10; ++restart) {
    s.namedSlot = s.blockSlot;
    // Preset so that a reply cut short after its first byte fails the number tests below: 255 is
    // above any slot, and FF FF is not a number with its complement.
    reply.bytes[1] = reply.bytes[2] = 0xFF;
    int tries = 0;
    for (; tries < 10; ++tries) {
      CollectFrame(reply, s.replyLength, 1000);
      if (!Going()) {
        SetReply(reply, ctl::kCan);
        return;
      }
      if (reply.count > 0 && reply.first() == ctl::kCan) return;
      if (reply.count > 0 && (reply.first() == ctl::kAck || reply.first() == ctl::kNak)) break;
      serial::PurgeTx();
      serial::PurgeRx();
    }
    if (tries == 10) return;
    if (mode.windowed) {
      int named = reply.bytes[1];
      if (mode.numberedReplies) {
        // An ACK for block 33 comes with 21 DE and, with 32 slots, names slot 1. A pair that does
        // not match is given a slot out of range, and the reply is dropped below.
        if (reply.bytes[1] == static_cast<std::uint8_t>(~reply.bytes[2])) {
          s.reportedPacket = reply.bytes[1];
          named = reply.bytes[1] & s.slotMask;
        } else {
          named = s.slotMask + 1;
        }
      } else if (named <= s.slotMask) {
        s.reportedPacket = slots[static_cast<std::size_t>(named)].bytes[1];
      }
      if (named > s.slotMask) {
        serial::PurgeTx();
        serial::PurgeRx();
        continue;
      }
      s.namedSlot = named;
    }
    if (reply.first() == ctl::kAck) {
      // One ACK covers all blocks up to the one it names. With four slots, the last ACK at slot 2
      // and the new one at slot 0, the count goes 0, 3 and stops at 2: two blocks are retired.
      // MegaLink's outstanding count is not lowered here.
      if (!mode.megaLink) {
        int index = s.namedSlot;
        do {
          if (s.outstanding > 0) --s.outstanding;
          index = index == 0 ? s.slotMask : index - 1;
        } while (index != s.lastAckedSlot && s.outstanding > 0);
        s.lastAckedSlot = s.namedSlot;
      }
    } else {
      // What is still queued for sending follows a refused block and will be sent again by
      // RecoverFromError.
      serial::PurgeTx();
      char text[64];
      if (mode.windowed) {
        std::snprintf(text, sizeof text, "Error at block #%u, packet #%d", s.unitsSent & 0xFFFF, s.reportedPacket);
      } else {
        std::snprintf(text, sizeof text, "Error at block #%u", s.unitsSent & 0xFFFF);
      }
      ShowEvent(text);
    }
    return;
  }
  reply.count = 0;
  reply.bytes[0] = 0;
}

// Asks a MegaLink receiver where it stands, up to four times, waiting ten seconds each time or
// twenty with FD set. The answer goes into s.reply, whatever frame the caller of AwaitReplies
// passed in.
void RequestStatus() {
  const long wait = SettingOn("FD") ? 2000 : 1000;
  for (int attempts = 0; attempts < 4 && Going();) {
    ShowEvent("Sending request for status.");
    serial::PortPutByte(ctl::kRs);
    ++attempts;
    const std::int32_t start = foundation::NowHundredths();
    while (foundation::ElapsedHundredths(start) < wait && !BytesWaiting()) pc::Idle(pc::Now() + pc::kMillisecond);
    if (BytesWaiting()) {
      GetReply(s.reply);
      const std::uint8_t r = s.reply.count > 0 ? s.reply.first() : 0;
      if (r == ctl::kAck || r == ctl::kNak || r == ctl::kCan) return;
      serial::PurgeRx();
    }
    LineCheck();
    if (!Going()) SetReply(s.reply, ctl::kCan);
  }
}

// Plain protocols get one reply per block. Windowed ones return as soon as there is room in the
// window and nothing is waiting, so the reply may be an ACK that no one sent; with window 4 and
// four blocks out, it waits until an ACK retires at least one.
void AwaitReplies(Frame& reply) {
  if (!mode.windowed) {
    DrainKeepingAck();
    GetReply(reply);
    return;
  }
  if (s.window == 1) {
    serial::DrainTx();
    if (SettingOn("FD")) foundation::PauseSeconds(1);
  }
  SetReply(reply, ctl::kAck);
  if (BytesWaiting()) {
    GetReply(reply);
    if (reply.first() != ctl::kAck) return;
  }
  for (;;) {
    if (s.outstanding < s.window && !BytesWaiting()) return;
    // Bytes that come with no block open cannot answer anything and are thrown away.
    if (s.outstanding == 0) {
      serial::PurgeRx();
      return;
    }
    if (mode.megaLink && s.endReached) {
      RequestStatus();
      reply = s.reply;
      return;
    }
    GetReply(reply);
    if (mode.megaLink) return;
    if (reply.first() != ctl::kAck) return;
  }
}

// Resends from the slot the last reply named up to the newest block built and sent, and leaves the
// final answer in s.reply. A fresh NAK in windowed mode starts it over from the newly named slot,
// counted as another error.
void RecoverFromError() {
  const int keptWindow = s.window;
  const bool keptEnd = s.endReached;
  s.endReached = false;
  for (;;) {
    ++tally.totalErrors;
    if (!mode.megaLink) ++tally.consecutiveErrors;
    RefreshStatus();
    // Going() decides whether the transfer goes on: when it still holds, the reply stored here is
    // replaced by an ACK further down.
    if (tally.consecutiveErrors > 9 || tally.totalErrors > tally.errorLimit) {
      if (!tally.unattended) core::Alarm(0);
      SetReply(s.reply, AskContinue());
    } else {
      LineCheck();
    }
    if (!Going()) break;
    // Everything from the named slot on is about to be sent again and counted again by SendSlot.
    s.outstanding = 0;
    int slot = s.namedSlot;
    // A NAK naming a block says every block before it arrived: the next ACK counts back to there,
    // not to an ACK from before the error (that would retire blocks still outstanding and end the
    // file with them unacknowledged).
    s.lastAckedSlot = (slot - 1) & s.slotMask;
    serial::DrainTx();
    WaitLineQuiet(150);
    // The first resent block must be answered before others follow; after it the old window
    // applies again.
    s.window = 1;
    SetReply(s.reply, ctl::kAck);
    // The receiver asks for the block after the last one sent, so there is nothing to repeat.
    // WXmodem is left out: with four slots and blocks 1 to 4 open, the oldest block's slot 1 is
    // also nextSlot, and all four must go again.
    if ((mode.numberedReplies || !mode.windowed) && slot == s.nextSlot) break;
    do {
      SendSlot(slot);
      if (!Going()) break;
      RefreshStatus();
      AwaitReplies(s.reply);
      s.window = keptWindow;
      slot = (slot + 1) & s.slotMask;
      if (!Going()) break;
    } while (slot != s.nextSlot && s.reply.first() == ctl::kAck);
    if (Going() && mode.windowed && s.reply.count > 0 && s.reply.first() == ctl::kNak) continue;
    break;
  }
  s.window = keptWindow;
  // With blocks still open at the end of the data, MegaLink has to go back to asking for the
  // status before the file can count as sent.
  if (Going() && s.reply.first() == ctl::kAck && s.outstanding >= s.window) {
    s.endReached = keptEnd;
    if (s.endReached) AwaitReplies(s.reply);
  }
}

// Passes over up to three replies that are not a request, waiting 35 seconds for each. Silence
// returns an empty reply, a stopped transfer a CAN.
void WaitNextRequest() {
  for (int i = 0; i < 3; ++i) {
    CollectFrame(s.reply, s.replyLength, 3500);
    if (!Going()) {
      SetReply(s.reply, ctl::kCan);
      return;
    }
    if (s.reply.count == 0) return;
    const std::uint8_t r = s.reply.first();
    if (r == 'C' || r == ctl::kNak || r == ctl::kCan) return;
  }
}

void SendEot() {
  for (int i = 0; i < 3; ++i) {
    serial::PurgeRx();
    serial::PortPutByte(ctl::kEot);
    CollectFrame(s.reply, s.replyLength, 2000);
    if (!Going()) return;
    // An ACK behind one stray byte still counts, where replies are longer than one byte.
    if (s.reply.count > 1 && s.reply.bytes[1] == ctl::kAck) SetReply(s.reply, ctl::kAck);
    if (s.reply.count > 0 && (s.reply.first() == ctl::kAck || s.reply.first() == ctl::kEot)) return;
  }
}

// Gives the byte, -1 on silence, or CAN when the transfer has been stopped, so callers need not
// test Going() themselves.
int CollectOneByte(int timeout) {
  Frame f;
  CollectFrame(f, 1, timeout);
  if (!Going()) return ctl::kCan;
  return f.count > 0 ? f.first() : -1;
}

// Ends the batch with a block 0 whose name is empty, sent once the receiver asks for another
// header. Only a NAK makes it go out again, at most three times in all.
void EndYmodemBatch() {
  bool asked = false;
  for (int i = 0; i < 3 && !asked; ++i) {
    const int c = CollectOneByte(3500);
    if (c == ctl::kCan || c < 0) return;
    if (c == 'C' || c == ctl::kNak) asked = true;
  }
  if (!asked) return;
  Frame end;
  end.bytes.fill(0);
  end.bytes[0] = ctl::kSoh;
  end.bytes[1] = 0;
  end.bytes[2] = 0xFF;
  const std::uint16_t crc = Crc16Of(end.bytes.data() + 3, 128);
  end.bytes[131] = static_cast<std::uint8_t>(crc >> 8);
  end.bytes[132] = static_cast<std::uint8_t>(crc);
  end.count = 133;
  for (int i = 0; i < 3; ++i) {
    SendFrameRaw(end);
    if (CollectOneByte(2000) != ctl::kNak) return;
  }
}

// Low byte first: 0x1234 in two bytes becomes 34 12.
void PutLe(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sends block 0 with the file's name, length and date, and leaves the receiver's last answer in
// s.reply, where SendOneFile looks for a CAN. It uses slot 0 as an ordinary block, so that
// RecoverFromError can repeat it.
void SendHeaderBlock() {
  Frame& h = slots[0];
  h.bytes.fill(0);
  h.bytes[0] = ctl::kSoh;
  h.bytes[1] = 0;
  h.bytes[2] = 0xFF;
  std::uint8_t* payload = h.bytes.data() + 3;
  if (mode.ymodemBatch) {
    std::string text = s.name.substr(0, 100);
    text += '\0';
    text += YmodemFileInfo(s.fileSize, s.fileDate, s.fileTime);
    // At most 127 bytes are copied, so the payload always ends in a zero.
    std::memcpy(payload, text.data(), std::min<std::size_t>(text.size(), 127));
  } else {
    if (!mode.numberedReplies) h.bytes[0] = ctl::kSyn;
    PutLe(payload, static_cast<std::uint32_t>(s.fileSize), 4);
    PutLe(payload + 4, s.fileTime, 2);
    PutLe(payload + 6, s.fileDate, 2);
    std::memcpy(payload + 8, s.name.data(), std::min<std::size_t>(s.name.size(), 16));
    char id[17] = {};
    std::snprintf(id, sizeof id, "ZX %s", core::kVersion);
    std::memcpy(payload + 25, id, 16);
  }
  serial::DrainTx();
  WaitNextRequest();
  mode.crcInit = 0;
  // The receiver's request carries 01 FE behind its first byte. The flag is set in the payload
  // before the check over it is taken, so this has to wait until the request is in.
  if (mode.megaLink && s.reply.count >= 3 && s.reply.bytes[1] == 0x01 && s.reply.bytes[2] == 0xFE) {
    mode.crcInit = 0xFFFF;
    payload[24] = 1;
  }
  if (s.reply.count > 0 && s.reply.first() == ctl::kCan) return;
  if (s.reply.count > 0 && s.reply.first() == 'C') {
    ShowCheckMode();
    mode.checkKind = CheckKind::kCrc16;
  }
  const CheckKind remembered = mode.checkKind;
  int n = 131;
  if (mode.numberedReplies || mode.ymodemBatch) {
    const std::uint16_t crc = Crc16Of(payload, 128);
    h.bytes[131] = static_cast<std::uint8_t>(crc >> 8);
    h.bytes[132] = static_cast<std::uint8_t>(crc);
    n = 133;
  } else {
    h.bytes[131] = static_cast<std::uint8_t>(Checksum8(payload, 128));
    n = 132;
  }
  h.count = static_cast<std::int16_t>(n);
  serial::DrainAndPurge();
  StartTransferClock();
  // With nextBlock still 1, nextSlot is 1, so a recovery that starts at slot 0 repeats the header
  // and stops there.
  s.nextSlot = s.nextBlock & s.slotMask;
  s.blockSlot = 0;
  SendSlot(0);
  if (!Going()) {
    SetReply(s.reply, ctl::kCan);
    return;
  }
  DrainKeepingAck();
  CollectFrame(s.reply, s.replyLength, 2000);
  bool acked = false;
  for (int round = 0; round < 10 && Going(); ++round) {
    const std::uint8_t r = s.reply.count > 0 ? s.reply.first() : 0;
    if (r == ctl::kAck) {
      char line[80];
      if (mode.seaLink) {
        std::snprintf(line, sizeof line, "  SEAlink: %s", s.name.c_str());
        protocolTag = "SEALNK";
      } else if (mode.megaLink) {
        std::snprintf(line, sizeof line, "  MegaLink: %s", s.name.c_str());
        protocolTag = "MEGLNK";
        s.window = 32000;
        serial::HonourXonXoff(true);
      } else if (mode.ymodemBatch) {
        std::snprintf(line, sizeof line, "  Ymodem Batch: %s", s.name.c_str());
        protocolTag = "BYMODM";
      } else if (mode.oneK) {
        std::snprintf(line, sizeof line, "  1k Telink: %s", s.name.c_str());
        protocolTag = "1kTLNK";
      } else {
        std::snprintf(line, sizeof line, "  Telink Mode: %s", s.name.c_str());
        protocolTag = "TELINK";
      }
      ShowProtocolLine(line);
      // The receiver asks again after its ACK, this time for the data; that request is taken here
      // so that it cannot pass for a reply to block 1.
      if (mode.ymodemBatch) WaitNextRequest();
      acked = true;
      break;
    }
    if (r == ctl::kCan) break;
    // Silence costs two rounds, so five silent rounds give up where ten refusals would.
    if (r == 0) ++round;
    s.namedSlot = 0;
    RecoverFromError();
  }
  // The header is done with: data blocks start at 1, and slot 0 counts as the last one
  // acknowledged.
  s.outstanding = 0;
  s.lastAckedSlot = 0;
  if (acked) {
    mode.checkKind = mode.megaLink ? CheckKind::kCrc32 : remembered;
    if (mode.checkKind != CheckKind::kChecksum) ShowCheckMode();
  } else {
    mode.checkKind = remembered;
  }
}

// ---- one file ----

void SendOneFile() {
  core::terminal.transferCarrier = true;
  protocolTag = "XMODEM";
  tally.errorLimit = 40;
  tally.totalErrors = tally.consecutiveErrors = 0;
  s.outstanding = 0;
  s.loopState = 0;
  s.endReached = false;
  s.savedReply.count = 0;
  s.reply.count = 0;

  // Seeking to the end gives the length; the second seek puts the file back at its start for
  // NextRecord.
  const std::int64_t size = pc::dos::Seek(s.handle, 0, 2);
  pc::dos::Seek(s.handle, 0, 0);
  s.fileSize = size < 0 ? 0 : static_cast<long>(size);
  pc::dos::GetFileTime(s.handle, s.fileDate, s.fileTime);
  // Rounded up, so 300 bytes are 3 units and 384 bytes are 3 as well.
  s.unitsTotal = static_cast<unsigned>((s.fileSize + 127) / 128);
  ShowEstimate(s.fileSize);

  s.unitsSent = 0;
  s.diskBytesLeft = 0;
  s.nextBlock = 1;
  DrawHeadings(false);
  // The batch receiver's request for the header may be waiting already: it is kept.
  if (mode.batch) {
    serial::DrainTx();
  } else {
    serial::DrainAndPurge();
  }
  s.namedSlot = 0;
  s.lastAckedSlot = 0;
  s.replyLength = 1;
  s.window = 1;
  s.slotMask = 3;
  if (mode.numberedReplies) {
    s.replyLength = 3;
    s.window = 6;
    s.slotMask = 31;
  }
  if (mode.megaLink) s.slotMask = 31;

  StartTransferClock();
  if (mode.batch) SendHeaderBlock();

  if (mode.oneK && !mode.batch) {
    // 1K blocks go with the check the receiver asked for.
    if (s.reply.count == 0 || s.reply.first() != ctl::kCan) SetReply(s.reply, mode.checkKind == CheckKind::kChecksum ? ctl::kNak : 'C');
    if (mode.checkKind != CheckKind::kChecksum) ShowCheckMode();
    protocolTag = "YMODEM";
    ShowProtocolLine("  Ymodem Protocol.");
  } else if (!mode.oneK && !mode.batch && s.receiverStarted) {
    if (mode.checkKind == CheckKind::kChecksum) {
      SetReply(s.reply, ctl::kNak);
    } else if (!mode.numberedReplies) {
      SetReply(s.reply, 'C');
      ShowCheckMode();
      if (mode.windowed) {
        // WXmodem answers with ACK or NAK and a slot number from 0 to 3, which is why window and
        // mask are set to four slots here.
        s.replyLength = 2;
        s.window = 4;
        s.slotMask = 3;
        protocolTag = "WXMODM";
        ShowProtocolLine("  WXmodem Protocol.");
        serial::HonourXonXoff(true);
      }
    }
  }

  s.blockSlot = s.nextBlock & s.slotMask;
  s.forceFast = true;
  BuildBlock(s.blockSlot);
  s.forceFast = false;

  s.outstanding = 0;
  if (s.reply.count > 0 && s.reply.first() == ctl::kCan) {
    s.loopState = kDone;
  } else if (mode.ymodemBatch && s.fileSize == 0) {
    // The header told the length: an empty file has no data blocks, only its EOT.
    SetReply(s.reply, ctl::kAck);
  } else {
    serial::DrainAndPurge();
    SendSlot(s.blockSlot);
    AfterNewBlock(slots[static_cast<std::size_t>(s.blockSlot)].count);
    TakeReply();
    // A CAN must come twice in a row to end the transfer, as a single one may be noise; two in one
    // windowed reply count at once. An ACK or an error in between sets the count back.
    while (s.loopState < 2 && Going()) {
      const std::uint8_t r = s.reply.count > 0 ? s.reply.first() : 0;
      if (r == ctl::kAck) {
        tally.consecutiveErrors = 0;
        s.loopState = kDone;
        if (s.unitsSent >= s.unitsTotal) break;
        s.loopState = 0;
        s.blockSlot = s.nextSlot;
        // Plain protocols find this block already built by AfterNewBlock.
        if (mode.windowed) BuildBlock(s.blockSlot);
        // Nothing the receiver sent before this block can answer it: a doubled ACK (noise) kept
        // past DrainKeepingAck would pass for this block's, and a bad last block for a good one.
        // What has come so far goes, the ring and what waits in the UART.
        if (!mode.windowed) {
          serial::PurgeRx();
          while (serial::PortGetByte() >= 0) {
          }
        }
        SendSlot(s.blockSlot);
        const int length = slots[static_cast<std::size_t>(s.blockSlot)].count;
        // Too many errors, so later blocks go out short. This has to come before AfterNewBlock,
        // which builds the next block at once; the one just sent was still 1K.
        if (mode.oneK && tally.totalErrors > 5) mode.oneK = false;
        AfterNewBlock(length);
        TakeReply();
      } else if (r == ctl::kCan) {
        ++s.loopState;
        if (mode.windowed && s.reply.count > 1 && s.reply.bytes[1] == ctl::kCan) ++s.loopState;
        if (s.loopState < 2) AwaitReplies(s.reply);
      } else {
        s.loopState = 0;
        RecoverFromError();
      }
    }
  }

  if (s.reply.count > 0 && s.reply.first() == ctl::kCan) serial::PurgeTx();
  RefreshStatus();
  serial::DrainAndPurge();
  if (!Going()) {
    SendCancel();
    SetReply(s.reply, ctl::kCan);
  }
  if (s.reply.count > 0 && s.reply.first() == ctl::kCan) {
    s.result = 1;
    ShowEnding(Ending::kCanceled);
  } else {
    s.result = 0;
    ShowEnding(Ending::kSent);
    // Taken before SendEot so that its waits do not count as transfer time.
    std::snprintf(transferElapsed, sizeof transferElapsed, "%s", ElapsedText());
    char text[160];
    std::snprintf(text, sizeof text, "%s TX: %s", protocolTag.c_str(), s.name.c_str());
    serial::PerformanceRating(s.handle, text, transferElapsed);
    SendEot();
  }
  ClearLine(8);
  ClearLine(11);
  ClearLine(12);
  serial::HonourXonXoff(false);
}

// Waits for the receiver's first request; in batch mode hands over the Modem7 name. 0 when the name
// was accepted.
int WaitForReceiver(const std::string& field) {
  mode.windowed = mode.numberedReplies;
  s.receiverStarted = false;
  for (int attempts = 0; attempts < 3;) {
    // A request already waiting is the receiver's, started before us: only later attempts purge.
    if (attempts > 0) serial::PurgeRx();
    screen::ShowAt(2, 2, "Wait for receiver to begin.");
    ++attempts;
    const std::int32_t began = foundation::NowHundredths();
    int c = CollectOneByte(4000);
    // Other bytes (a remote's prompt, noise) are passed over within the same 40 s.
    while (c > 0 && c != ctl::kEtx && c != ctl::kCan && c != 'C' && c != 'W' && c != ctl::kNak) {
      const std::int32_t left = 4000 - foundation::ElapsedHundredths(began);
      if (left <= 0) break;
      c = CollectOneByte(left);
    }
    // After 40 seconds of silence a single file is started anyway, with the plain checksum; in
    // batch mode the caller takes this as a failed start.
    if (c <= 0) {
      s.receiverStarted = true;
      return 1;
    }
    switch (c) {
      case ctl::kEtx:
      case ctl::kCan:
        core::terminal.transferCarrier = false;
        return 1;
      case 'C':
        s.receiverStarted = true;
        mode.checkKind = CheckKind::kCrc16;
        return 1;
      case 'W':
        mode.windowed = true;
        mode.checkKind = CheckKind::kCrc16;
        s.receiverStarted = true;
        return 1;
      case ctl::kNak:
        if (!mode.batch) {
          s.receiverStarted = true;
          return 1;
        }
        {
          serial::PortPutByte(ctl::kAck);
          // The receiver acknowledges each of the 11 characters, then answers the closing SUB with
          // its own sum, which must match. The field must therefore hold at least 11 characters.
          unsigned sum = ctl::kSub;
          bool all = true;
          for (std::size_t i = 0; i < 11; ++i) {
            const std::uint8_t b = static_cast<std::uint8_t>(field[i]);
            serial::PortPutByte(b);
            sum += b;
            const int r = CollectOneByte(1000);
            if (r == ctl::kNak) {
              // A NAK refuses the name itself, so there is no further attempt; silence or another
              // byte starts over if attempts are left.
              attempts = 3;
              all = false;
              break;
            }
            if (r != ctl::kAck) {
              all = false;
              break;
            }
          }
          if (all) {
            serial::PortPutByte(ctl::kSub);
            if (CollectOneByte(1000) == static_cast<int>(sum & 0xFF)) {
              serial::PortPutByte(ctl::kAck);
              return 0;
            }
          }
          serial::PortPutByte(ctl::kNameRejected);
        }
        break;
      default:
        break;
    }
    if (!core::terminal.transferCarrier) return 1;
  }
  return 1;
}

}  // namespace

// Makes the fixed 11-character field of eight for the name and three for the extension, without
// the dot. README.TXT becomes "README  TXT"; in LONGFILENAME.TXT the extension overwrites the name
// from the ninth character, giving LONGFILETXT.
std::string Modem7Name(const std::string& fileName) {
  std::string field(16, ' ');
  const std::string name = fileName.substr(0, 16);
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < 16; ++i) field[i] = base[i];
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size() && 8 + i < 16; ++i) field[8 + i] = ext[i];
  }
  return field.substr(0, 11);
}

// The sum starts with the SUB that closes the name: eleven blanks give 26 + 11 * 32 = 378, and the
// low byte is 0x7A.
std::uint8_t Modem7Checksum(const std::string& field) {
  unsigned sum = ctl::kSub;
  for (char c : field) sum += static_cast<std::uint8_t>(c);
  return static_cast<std::uint8_t>(sum & 0xFF);
}

// Gives the length in decimal and the time in octal seconds, as Ymodem has it. A missing or
// unusable date gives 0.
std::string YmodemFileInfo(long length, std::uint16_t dosDate, std::uint16_t dosTime) {
  long long mtime = 0;
  if (dosDate != 0) {
    std::tm t{};
    // DOS counts years from 1980 and tm from 1900, and tm months start at 0: date 0x0021 gives
    // year 80, month 0, day 1. Seconds are stored in steps of two, so 29 means 58.
    t.tm_year = ((dosDate >> 9) & 0x7F) + 80;
    t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    t.tm_mday = dosDate & 0x1F;
    t.tm_hour = (dosTime >> 11) & 0x1F;
    t.tm_min = (dosTime >> 5) & 0x3F;
    t.tm_sec = (dosTime & 0x1F) * 2;
    // Lets the library decide on summer time for that date; mktime reads the fields as local time.
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds > 0) mtime = static_cast<long long>(seconds);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%ld %llo 100644", length, mtime);
  return text;
}

int SendFiles() {
  ShowEscapeHint(false);
  serial::HonourXonXoff(false);
  if (mode.oneK) mode.numberedReplies = false;
  // The count must match the masks set in SendOneFile: mask 3 needs four slots, mask 31 needs 32.
  const int slotCount = mode.oneK && !mode.megaLink ? 4 : 32;
  const int slotBytes = mode.megaLink ? 532 : mode.oneK ? 1044 : 148;
  foundation::MemoryCheck(slotBytes * slotCount / 1024 + 6);
  slots.assign(static_cast<std::size_t>(slotCount), Frame{});
  core::terminal.transferCarrier = true;
  const serial::PortState saved = serial::port;
  // Reprogramming the UART clears its FIFO: only when the format changes.
  const bool reformat = saved.dataBits != 8 || saved.parity != 0;
  if (reformat) serial::PortSetLine(saved.portRate, saved.connectRate, saved.stopBits, 8, 0);
  // Not purged: a receiver started first has its request waiting already.
  serial::DrainTx();

  transferResult = 0;
  for (std::size_t i = 0; i < sendList.size(); ++i) {
    s = SenderState{};
    s.name = sendList[i].name;
    s.handle = pc::dos::Open(sendList[i].path, foundation::SharedMode(pc::dos::mode::kRead));
    if (s.handle < 0) {
      transferResult = 3;
      foundation::ReportCannotAccess(s.name.c_str());
      break;
    }
    s.lastBlockShown = 0;
    mode.checkKind = CheckKind::kChecksum;
    // These protocols do without WaitForReceiver, so mode.windowed stays as the caller set it; in
    // batch mode SendHeaderBlock waits for their first request.
    if (mode.numberedReplies || mode.ymodemBatch) {
      mode.checkKind = CheckKind::kCrc16;
    } else if (WaitForReceiver(Modem7Name(s.name)) == 1 && (mode.batch || !Going())) {
      screen::GotoXY(1, 9);
      screen::PutText(" Transfer startup canceled!\n");
      foundation::CloseFile(s.handle, sendList[i].path.c_str());
      transferResult = 1;
      break;
    }
    SendOneFile();
    foundation::CloseFile(s.handle, sendList[i].path.c_str());
    s.handle = -1;
    if (s.result == 1) {
      transferResult = 1;
      break;
    }
    if (!mode.batch) break;
  }
  // The receiver is waiting for another file. Ymodem is told by an empty header, the others by an
  // EOT where the next name would come.
  if (transferResult == 0 && mode.batch && Going()) {
    if (mode.ymodemBatch) {
      EndYmodemBatch();
    } else {
      WaitNextRequest();
      SendEot();
    }
  }
  slots.clear();
  // The line gets its old data bits and parity back however the loop above ended.
  if (reformat) serial::PortSetLine(saved.portRate, saved.connectRate, saved.stopBits, saved.dataBits, saved.parity);
  mode.crcInit = 0;
  return transferResult;
}

}  // namespace zx::transfer

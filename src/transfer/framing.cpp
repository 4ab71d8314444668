#include "transfer/framing.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "config/config_record.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "foundation/time_helpers.h"
#include "pc/pc.h"
#include "screen/keyboard.h"
#include "serial/uart_driver.h"
#include "transfer/transfer_mode.h"

namespace zx::transfer {

TransferTally tally;
bool eotAwaited = false;

namespace {

// Ten characters' time at the connection's rate and 20 ms, in hundredths.
std::int32_t EotQuiet() {
  const long rate = std::max<long>(300, static_cast<long>(serial::port.connectRate));
  return std::min<std::int32_t>(98, static_cast<std::int32_t>(10 * 10 * 100 / rate) + 2);
}

bool InQuoteSet(std::uint8_t c) { return mode.quoteSet.find(static_cast<char>(c)) != std::string::npos; }

// Raw carrier state for the unattended run; the forced carrier (FC) keeps a transfer going.
bool CarrierKept() {
  const std::string& fc = config::settings.FC;
  return (!fc.empty() && (fc[0] == 'T' || fc[0] == 't')) || serial::CarrierPresent();
}

}  // namespace

bool TransferGoing() { return core::terminal.transferCarrier; }

void LineCheck() {
  if (tally.unattended) {
    if (core::terminal.transferCarrier && !CarrierKept()) core::terminal.transferCarrier = false;
    return;
  }
  screen::KeyBuffer key;
  core::CheckCarrierLoss(key);
}

void CollectFrame(Frame& frame, int expected, int firstTimeout) {
  const int hint = expected;
  int target = expected;
  int checkLimit = 132;
  std::int32_t timeout = firstTimeout;
  CheckReset();
  const std::uint8_t firstByte = mode.checkKind == CheckKind::kCrc32 ? ctl::kEm : ctl::kSoh;
  const bool quoted = mode.windowed != mode.seaLink;
  bool dlePending = false;
  bool timing = false;
  pc::Micros timerStart = 0;

  LineCheck();
  if (!TransferGoing()) return;
  frame.count = 0;
  frame.bytes[0] = 0;
  auto& b = frame.bytes;
  // The checked part of a frame runs from its fourth byte to checkLimit - 1. It is folded into the
  // check a batch at a time, whenever the line has nothing more for the moment, not byte by byte.
  int checked = 3;
  auto fold = [&] {
    const int end = std::min(static_cast<int>(frame.count), checkLimit - 1);
    if (end <= checked) return;
    CheckAddBytes(b.data() + checked, end - checked);
    checked = end;
  };
  while (frame.count < target) {
    const int got = serial::PortGetByte();
    if (got < 0) {
      fold();
      // A quiet line: the machine's clock is read once per wait, and the machine waits for the next
      // byte, a key or a line change, a few milliseconds at a time. No polling first: the wait is
      // also what lets the line take the tail of what was just sent (a reply, a frame).
      if (!timing) {
        timing = true;
        timerStart = pc::Now();
      } else if (pc::Now() - timerStart >= timeout * 10 * pc::kMillisecond) {
        target = frame.count;
        continue;
      }
      pc::Idle(pc::Now() + 5 * pc::kMillisecond);
      continue;
    }
    std::uint8_t c = static_cast<std::uint8_t>(got);
    if (quoted) {
      if (dlePending) {
        c ^= 0x40;
        dlePending = false;
      } else if (c == ctl::kDle) {
        dlePending = true;
        continue;
      } else if (c == ctl::kXon || c == ctl::kXoff) {
        continue;
      } else if (c == ctl::kSyn && !mode.megaLink) {
        frame.count = 0;
        checked = 3;
        CheckReset();
        continue;
      }
    }
    if (frame.count >= kFrameBytes) break;
    b[static_cast<std::size_t>(frame.count)] = c;
    ++frame.count;
    timing = false;
    if (frame.count > 3 && frame.count < checkLimit) continue;
    timeout = mode.charTimeout;
    if (frame.count == 3 && mode.windowed && hint > 128) {
      if (b[0] != firstByte || b[1] != static_cast<std::uint8_t>(~b[2])) {
        b[0] = b[1];
        b[1] = b[2];
        frame.count = 2;
        LineCheck();
        if (!TransferGoing()) target = 2;
        continue;
      }
    }
    if (frame.count == 3 && hint > 128) {
      if (b[0] == ctl::kSyn) {
        target = 132;
      } else if (b[0] == ctl::kEm) {
        target = 519;
        checkLimit = 516;
      } else if (b[0] != ctl::kSoh) {
        target = 1029;
        checkLimit = 1028;
      }
    }
    if (!mode.nakPending) {
      if (b[0] == ctl::kRs && mode.megaLink) target = frame.count;
      if (b[0] == ctl::kEot) {
        timeout = 98;
        // The rest of a block whose header byte was damaged into an EOT follows at the line's pace;
        // after a real EOT the line is quiet.
        if (eotAwaited && frame.count == 1) timeout = EotQuiet();
      }
    }
  }
  if (frame.count > 3) {
    fold();
    CheckFinish(b.data(), frame.count);
  }
}

namespace {

template <typename SendByte>
void SendChecked(const Frame& frame, SendByte send) {
  for (int i = 0; i < frame.count; ++i) {
    if (i % 51 == 0) {
      LineCheck();
      if (!TransferGoing()) return;
    }
    send(frame.bytes[static_cast<std::size_t>(i)]);
  }
}

}  // namespace

void SendFrameRaw(const Frame& frame) {
  SendChecked(frame, [](std::uint8_t c) { serial::PortPutByte(c); });
}

void SendFrameQuoted(const Frame& frame) {
  bool afterAt = false;
  if (!mode.numberedReplies) serial::PortPutByte(ctl::kSyn);
  SendChecked(frame, [&afterAt](std::uint8_t c) {
    if (!InQuoteSet(c)) {
      afterAt = false;
      serial::PortPutByte(c);
    } else if (c == 0x40) {
      afterAt = true;
      serial::PortPutByte(c);
    } else if (c == ctl::kCr && !afterAt) {
      serial::PortPutByte(c);
    } else {
      serial::PortPutByte(ctl::kDle);
      serial::PortPutByte(static_cast<std::uint8_t>(c ^ 0x40));
      afterAt = false;
    }
  });
}

void SendReplyByteQuoted(std::uint8_t b) {
  if (mode.megaLink && InQuoteSet(b)) {
    serial::PortPutByte(ctl::kDle);
    serial::PortPutByte(static_cast<std::uint8_t>(b ^ 0x40));
  } else {
    serial::PortPutByte(b);
  }
}

std::uint8_t AskContinue() {
  tally.totalErrors = 0;
  tally.consecutiveErrors = 0;
  if (tally.unattended) {
    core::terminal.transferCarrier = false;
    return ctl::kCan;
  }
  screen::KeyBuffer key;
  core::AskContinue(key);
  return key.character() == ctl::kCan ? ctl::kCan : ctl::kNak;
}

std::uint8_t CountError() {
  ++tally.totalErrors;
  if (!mode.megaLink) ++tally.consecutiveErrors;
  if (tally.consecutiveErrors > 9 || tally.totalErrors > tally.errorLimit) {
    if (!tally.unattended) core::Alarm(0);
    return AskContinue();
  }
  return ctl::kNak;
}

void SendCancel() {
  serial::DrainTx();
  if (mode.megaLink && !config::settings.FD.empty() && (config::settings.FD[0] == 'T' || config::settings.FD[0] == 't'))
    foundation::PauseSeconds(5);
  serial::SendText(std::string_view("\x18\x18\x18\x18\x18\b\b\b\b\b", 10));
}

void WaitLineQuiet(int tens) {
  serial::PurgeTx();
  serial::PurgeRx();
  int quiet = 0;
  for (int round = 0; round < 1000 && quiet < tens; ++round) {
    foundation::DelayUnits(10);
    ++quiet;
    if (serial::RxCount() > 0) {
      serial::PurgeRx();
      quiet = 0;
    }
  }
}

void EstimateTransferTime(long size, int& blocks, std::string& text) {
  blocks = static_cast<int>((size + 127) / 128);
  long speed = static_cast<long>(serial::port.connectRate);
  if (speed <= 0) speed = 1;
  // In 64 bits: the product overflows 32 bits from about 2 MB on.
  const long long seconds = static_cast<long long>(size) * 1000 / (speed * 84);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld.%02lld", seconds / 60, seconds % 60);
  text = buffer;
}

}  // namespace zx::transfer

#include "pc/uart.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace zx::pc {
namespace {

enum Offset : unsigned { kData = 0, kIer = 1, kIirFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };

constexpr std::uint8_t kIerReceived = 0x01, kIerTransmitter = 0x02, kIerLineStatus = 0x04,
                       kIerModemStatus = 0x08;

constexpr std::uint8_t kIirNone = 0x01, kIirModemStatus = 0x00, kIirTransmitter = 0x02,
                       kIirReceived = 0x04, kIirLineStatus = 0x06, kIirTimeout = 0x0C,
                       kIirFifoBits = 0xC0;

constexpr std::uint8_t kFcrEnable = 0x01, kFcrClearRx = 0x02, kFcrClearTx = 0x04, kFcrTrigger = 0xC0;

constexpr std::uint8_t kLcrStopBits = 0x04, kLcrParityEnable = 0x08, kLcrEvenParity = 0x10,
                       kLcrStickParity = 0x20, kLcrBreak = 0x40, kLcrDlab = 0x80;

constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08,
                       kMcrLoopback = 0x10, kMcrMask = 0x1F;

constexpr std::uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrErrors = 0x1E, kLsrThre = 0x20,
                       kLsrTemt = 0x40;

constexpr std::uint8_t kMsrDcts = 0x01, kMsrDdsr = 0x02, kMsrTeri = 0x04, kMsrDdcd = 0x08,
                       kMsrDeltas = 0x0F, kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

constexpr std::uint32_t kBaseRate = 115200;  // 1.8432 MHz / 16
constexpr int kTimeoutCharacters = 4;

}  // namespace

// The line starts low (OUT2 clear), so the sink, set after the chip, has no edge to be told of.
Uart::Uart(Chip chip, IrqOutput irq) : Uart(chip, nullptr, nullptr) {
  irq_ = std::move(irq);
  if (irq_) {
    irqSink_ = [](void* context, bool level) { (*static_cast<IrqOutput*>(context))(level); };
    irqContext_ = &irq_;
  }
}

Uart::Uart(Chip chip, IrqSink sink, void* context) : chip_(chip), irqSink_(sink), irqContext_(context) {
  published_ = lineSettings();
  UpdateCharacterTime();
  UpdateIrq();
}

void Uart::AttachLine(LineDevice* line) {
  line_ = line;
  inputsFollowHost_ = line_ != nullptr && line_->ModemStatusFollowsHost();
  serviceDue_ = true;
  PublishLineSettings(true);
  PublishModemControl(true);
  SampleModemStatus();
  UpdateIrq();
}

bool Uart::Loopback() const { return mcr_ & kMcrLoopback; }

std::size_t Uart::RxTrigger() const {
  static constexpr std::array<std::size_t, 4> kLevels = {1, 4, 8, 14};
  return kLevels[fcrTrigger_ >> 6];
}

std::size_t Uart::rxFifoCount() const { return rxFifo_.size(); }

// ---- register access ----

std::uint8_t Uart::Read(unsigned offset) {
  switch (offset & 7) {
    case kData:
      return (lcr_ & kLcrDlab) ? static_cast<std::uint8_t>(divisor_ & 0xFF) : ReadReceiver();
    case kIer:
      return (lcr_ & kLcrDlab) ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case kIirFcr:
      return ReadInterruptId();
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr:
      return ReadLineStatus();
    case kMsr:
      return ReadModemStatus();
    default:  // kScr; the 8250 has no scratch register and its bus floats
      return chip_ == Chip::k8250 ? 0xFF : scr_;
  }
}

void Uart::Write(unsigned offset, std::uint8_t value) {
  // Writes that change what the line hears or what the receiver has room for; a THR write pumps the
  // transmitter itself, and the other registers only change what UpdateIrq computes.
  if ((offset & 7) == kIirFcr || (offset & 7) == kLcr || (offset & 7) == kMcr) serviceDue_ = true;
  switch (offset & 7) {
    case kData:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
        UpdateCharacterTime();
      } else {
        WriteTransmitter(value);
      }
      break;
    case kIer:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
        UpdateCharacterTime();
      } else {
        WriteInterruptEnable(value);
      }
      break;
    case kIirFcr:
      if (chip_ == Chip::k16550A) WriteFifoControl(value);
      break;
    case kLcr:
      lcr_ = value;
      UpdateCharacterTime();
      PublishLineSettings(false);
      break;
    case kMcr:
      WriteModemControl(value);
      break;
    case kScr:
      scr_ = value;
      break;
    default:  // LSR and MSR are read-only
      break;
  }
  UpdateIrq();
}

std::uint8_t Uart::ReadReceiver() {
  const std::size_t before = rxFifo_.size();
  const bool timeoutBefore = timeoutPending_;
  if (before > 0) {
    rxLast_ = rxFifo_.front();
    rxFifo_.pop_front();
  }
  if (!fifoEnabled_) {
    // The holding register is free the moment it is read, and a line with a byte waiting fills it in
    // that same moment: the line has no rate of its own, so there is no instant at which it is empty.
    // The interrupt then stays as it was (no time-out without a FIFO), and nothing is due.
    const std::uint8_t msrBefore = msr_;
    if (RefillHoldingRegister() && before > 0 && msr_ == msrBefore) return rxLast_;
    receiverDue_ = true;
    UpdateIrq();
    return rxLast_;
  }
  receiverDue_ = true;
  timeoutPending_ = false;
  timeoutRestart_ = true;
  // Of what the interrupt is computed from, a read changes only the received-data condition and the
  // time-out: a FIFO read that stays at or above the trigger level, the usual one on a busy line,
  // leaves the interrupt as it was.
  if (timeoutBefore || before == RxTrigger()) UpdateIrq();
  return rxLast_;
}

// The reads below change state only now and then (a THRE report, an error, a delta bit); the interrupt
// is recomputed when they did, and is current otherwise.
std::uint8_t Uart::ReadInterruptId() {
  const std::uint8_t id = iir_;
  if ((id & 0x0F) == kIirTransmitter) {
    threPending_ = false;
    UpdateIrq();
  }
  return id;
}

std::uint8_t Uart::ReadLineStatus() {
  const std::uint8_t status = lineStatus();
  if (lsrErrors_ != 0) {
    lsrErrors_ = 0;
    UpdateIrq();
  }
  return status;
}

std::uint8_t Uart::ReadModemStatus() {
  const std::uint8_t before = msr_;
  // A line whose inputs move only when the host services it or the UART calls it was sampled after
  // each of those; what it would say now is what msr_ holds.
  if (!inputsFollowHost_ || Loopback()) SampleModemStatus();
  const std::uint8_t status = msr_;
  msr_ &= static_cast<std::uint8_t>(~kMsrDeltas);
  if (msr_ != before) UpdateIrq();
  return status;
}

void Uart::WriteTransmitter(std::uint8_t value) {
  // A full holding register is overwritten and a full FIFO drops the byte, as on the chips.
  if (txFifo_.size() >= TxCapacity()) {
    if (!fifoEnabled_) txFifo_.back() = value;
  } else {
    txFifo_.push_back(value);
  }
  threPending_ = false;
  PumpTransmitter();
}

void Uart::WriteInterruptEnable(std::uint8_t value) {
  const std::uint8_t newlySet = value & static_cast<std::uint8_t>(~ier_);
  ier_ = value & 0x0F;
  if ((newlySet & kIerTransmitter) && txFifo_.empty()) threPending_ = true;
}

void Uart::WriteFifoControl(std::uint8_t value) {
  const bool enable = value & kFcrEnable;
  if (enable != fifoEnabled_) {  // switching the FIFOs on or off empties them
    fifoEnabled_ = enable;
    ClearReceiver();
    ClearTransmitter();
  }
  if (!enable) return;  // the other bits take effect only together with bit 0
  if (value & kFcrClearRx) ClearReceiver();
  if (value & kFcrClearTx) ClearTransmitter();
  fcrTrigger_ = value & kFcrTrigger;
}

void Uart::WriteModemControl(std::uint8_t value) {
  mcr_ = value & kMcrMask;
  PublishModemControl(false);
  PublishLineSettings(false);  // BREAK is held off the line in loopback
  SampleModemStatus();
  PumpTransmitter();
}

// ---- status ----

std::uint8_t Uart::lineStatus() const {
  std::uint8_t status = lsrErrors_;
  if (!rxFifo_.empty()) status |= kLsrDataReady;
  if (txFifo_.empty()) status |= kLsrThre;
  if (txFifo_.empty() && !shiftFull_) status |= kLsrTemt;
  return status;  // bit 7 (an error inside the FIFO) never: received bytes carry no errors
}

LineSettings Uart::lineSettings() const {
  LineSettings s;
  s.bitsPerSecond = divisor_ == 0 ? 0 : kBaseRate / divisor_;
  s.dataBits = static_cast<std::uint8_t>(5 + (lcr_ & 0x03));
  s.stopBits = (lcr_ & kLcrStopBits) ? 2 : 1;
  if (!(lcr_ & kLcrParityEnable)) {
    s.parity = Parity::kNone;
  } else if (lcr_ & kLcrStickParity) {
    s.parity = (lcr_ & kLcrEvenParity) ? Parity::kSpace : Parity::kMark;
  } else {
    s.parity = (lcr_ & kLcrEvenParity) ? Parity::kEven : Parity::kOdd;
  }
  s.breakOn = (lcr_ & kLcrBreak) && !Loopback();
  return s;
}

void Uart::UpdateCharacterTime() {
  const LineSettings s = lineSettings();
  const Micros bits = 1 + s.dataBits + (s.parity == Parity::kNone ? 0 : 1) + s.stopBits;
  const Micros divisor = divisor_ == 0 ? 0x10000 : divisor_;  // the slowest rate, so data never strands
  characterTime_ = (bits * divisor * kSecond + kBaseRate - 1) / kBaseRate;
}


Micros Uart::NextDeadline() const {
  if (!lineReleased_ && !Loopback() && rxFifo_.size() < RxCapacity() && line_ != nullptr && line_->ReceivePending())
    return lastService_ + characterTime();
  if (!fifoEnabled_ || rxFifo_.empty() || timeoutPending_) return kNever;
  if (timeoutRestart_) return 0;  // restarts at the next service point
  return timeoutStart_ + kTimeoutCharacters * characterTime();
}

// ---- data paths ----

void Uart::ClearReceiver() {
  rxFifo_.clear();
  timeoutPending_ = false;
}

void Uart::ClearTransmitter() {
  // The shift register keeps its byte.
  if (!txFifo_.empty()) threPending_ = true;
  txFifo_.clear();
}

void Uart::PumpTransmitter() {
  if (!Loopback() && !lineReleased_ && !shiftFull_ && txFifo_.size() == 1) {
    // The usual case, a byte written to an idle transmitter: it goes straight to the line.
    const std::uint8_t byte = txFifo_.front();
    const bool sent = Line().TransmitBytes(std::span<const std::uint8_t>(&byte, 1)) > 0;
    if (inputsFollowHost_) SampleModemStatus();
    txFifo_.pop_front();
    if (!sent) {
      shift_ = byte;
      shiftFull_ = true;
    }
    threPending_ = true;
    return;
  }
  if (!Loopback() && !lineReleased_ && (shiftFull_ || !txFifo_.empty())) {
    // The shift register and the FIFO offered to the line in one call; what it leaves ends as a byte
    // at a time would have left it: the oldest in the shift register, the rest in the FIFO.
    std::array<std::uint8_t, kFifoSize + 1> out;
    std::size_t count = 0;
    if (shiftFull_) out[count++] = shift_;
    const bool hadFifo = !txFifo_.empty();
    for (std::size_t i = 0; i < txFifo_.size(); ++i) out[count++] = txFifo_.at(i);
    std::size_t sent = Line().TransmitBytes(std::span<const std::uint8_t>(out.data(), count));
    if (inputsFollowHost_) SampleModemStatus();
    if (shiftFull_ && sent > 0) {
      shiftFull_ = false;
      --sent;
    }
    for (; sent > 0 && !txFifo_.empty(); --sent) txFifo_.pop_front();
    if (hadFifo && txFifo_.empty() && !shiftFull_) threPending_ = true;
    if (!shiftFull_ && !txFifo_.empty()) {
      shift_ = txFifo_.front();
      txFifo_.pop_front();
      shiftFull_ = true;
      if (txFifo_.empty()) threPending_ = true;
    }
    return;
  }
  for (;;) {
    if (!shiftFull_ && !txFifo_.empty()) {
      shift_ = txFifo_.front();
      txFifo_.pop_front();
      shiftFull_ = true;
      if (txFifo_.empty()) threPending_ = true;
    }
    if (!shiftFull_) return;
    if (Loopback()) {
      Receive(shift_);
    } else if (lineReleased_) {
      return;
    } else if (Line().CanTransmit()) {
      Line().Transmit(shift_);
      if (inputsFollowHost_) SampleModemStatus();
    } else {
      return;  // the line is busy: the byte waits in the shift register
    }
    shiftFull_ = false;
  }
}

void Uart::Receive(std::uint8_t byte) {
  if (rxFifo_.size() >= RxCapacity()) {
    lsrErrors_ |= kLsrOverrun;  // only in loopback: the line is never asked for more than fits
    return;
  }
  rxFifo_.push_back(byte);
  timeoutPending_ = false;
  timeoutRestart_ = true;
}

std::size_t Uart::TakeFromLine(Micros now) {
  if (Loopback() || lineReleased_) return 0;  // the receiver listens to the transmitter, the line keeps its bytes
  const std::size_t room = RxCapacity() - std::min(RxCapacity(), rxFifo_.size());
  if (room == 0) return 0;
  if (!fifoEnabled_) return RefillHoldingRegister() ? 1 : 0;  // and no time-out to restart
  std::array<std::uint8_t, kFifoSize> buffer;
  const std::size_t got = std::min(room, Line().Receive(std::span(buffer.data(), room)));
  if (inputsFollowHost_) SampleModemStatus();
  for (std::size_t i = 0; i < got; ++i) rxFifo_.push_back(buffer[i]);  // fits: no more than the room
  if (got > 0) {
    bytesTaken_ += got;
    timeoutPending_ = false;
    timeoutStart_ = now;
    timeoutRestart_ = false;
  }
  return got;
}

bool Uart::RefillHoldingRegister() {
  if (Loopback() || lineReleased_) return false;
  std::uint8_t byte;
  const bool got = Line().Receive(std::span(&byte, 1)) > 0;
  if (inputsFollowHost_) SampleModemStatus();
  if (!got) return false;
  rxFifo_.push_back(byte);
  ++bytesTaken_;
  return true;
}

void Uart::RunTimeout(Micros now) {
  if (timeoutRestart_) {
    timeoutStart_ = now;
    timeoutRestart_ = false;
  }
  if (!fifoEnabled_ || rxFifo_.empty()) {
    timeoutPending_ = false;
    return;
  }
  if (now - timeoutStart_ >= kTimeoutCharacters * characterTime()) timeoutPending_ = true;
}

void Uart::Service(Micros now) {
  lastService_ = now;
  SampleModemStatus();
  PumpTransmitter();
  TakeFromLine(now);
  RunTimeout(now);
  UpdateIrq();
  serviceDue_ = receiverDue_ = false;
  nextDeadline_ = NextDeadline();
}

void Uart::ServiceAt(Micros now) {
  if (serviceDue_ || now >= nextDeadline_ || (line_ != nullptr && line_->ReceivePending())) {
    Service(now);
    return;
  }
  lastService_ = now;
  // Only RBR was read since the last Service, and the read left the interrupt current: it is
  // recomputed only if the refill or the time-out changed something. The line is asked again once half
  // the FIFO is free, not for each byte read: a byte-sized refill costs a call into the device for
  // every byte of a busy line.
  const std::uint8_t msrBefore = msr_;
  const bool timeoutBefore = timeoutPending_;
  bool changed = rxFifo_.size() <= RxCapacity() / 2 && TakeFromLine(now) > 0;
  RunTimeout(now);
  if (changed || msr_ != msrBefore || timeoutPending_ != timeoutBefore) UpdateIrq();
  receiverDue_ = false;
  nextDeadline_ = NextDeadline();
}

// ---- modem lines and line settings ----

void Uart::SampleModemStatus() {
  std::uint8_t inputs = 0;
  if (Loopback()) {
    if (mcr_ & kMcrRts) inputs |= kMsrCts;
    if (mcr_ & kMcrDtr) inputs |= kMsrDsr;
    if (mcr_ & kMcrOut1) inputs |= kMsrRi;
    if (mcr_ & kMcrOut2) inputs |= kMsrDcd;
    sampledLines_ = kNotSampled;
  } else {
    const ModemStatusLines lines = Line().ModemStatus();
    // The usual case, sampled after every byte: the line's inputs as they were, so MSR too.
    std::uint32_t raw;
    static_assert(sizeof raw == sizeof lines);
    std::memcpy(&raw, &lines, sizeof raw);  // one compare, not one for each line
    if (raw == sampledLines_) return;
    sampledLines_ = raw;
    inputs = static_cast<std::uint8_t>((lines.cts ? kMsrCts : 0) | (lines.dsr ? kMsrDsr : 0) |
                                       (lines.ri ? kMsrRi : 0) | (lines.dcd ? kMsrDcd : 0));
  }
  const std::uint8_t was = msr_ & 0xF0;
  if (inputs == was) return;  // no edge, no delta
  const std::uint8_t changed = inputs ^ was;
  std::uint8_t deltas = msr_ & kMsrDeltas;
  if (changed & kMsrCts) deltas |= kMsrDcts;
  if (changed & kMsrDsr) deltas |= kMsrDdsr;
  if ((was & kMsrRi) && !(inputs & kMsrRi)) deltas |= kMsrTeri;  // trailing edge of RI only
  if (changed & kMsrDcd) deltas |= kMsrDdcd;
  msr_ = inputs | deltas;
}

void Uart::PublishLineSettings(bool force) {
  if (lcr_ & kLcrDlab) return;  // the divisor and format are being rewritten: wait for the last word
  const LineSettings now = lineSettings();
  if (!force && now == published_) return;
  published_ = now;
  Line().SetLineSettings(now);
}

void Uart::PublishModemControl(bool force) {
  ModemControlLines lines;  // in loopback the outputs show inactive to the line
  if (!Loopback()) {
    lines.dtr = mcr_ & kMcrDtr;
    lines.rts = mcr_ & kMcrRts;
  }
  if (!force && lines == publishedControl_) return;
  publishedControl_ = lines;
  Line().SetModemControl(lines);
}

// ---- the interrupt ----

void Uart::UpdateIrq() {
  std::uint8_t id = kIirNone;
  const bool dataAvailable = DataAvailable();
  if ((ier_ & kIerLineStatus) && (lsrErrors_ & kLsrErrors)) {
    id = kIirLineStatus;
  } else if ((ier_ & kIerReceived) && dataAvailable) {
    id = kIirReceived;
  } else if ((ier_ & kIerReceived) && timeoutPending_) {
    id = kIirTimeout;
  } else if ((ier_ & kIerTransmitter) && threPending_) {
    id = kIirTransmitter;
  } else if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas)) {
    id = kIirModemStatus;
  }
  iir_ = static_cast<std::uint8_t>(id | (fifoEnabled_ ? kIirFifoBits : 0));

  const bool level = id != kIirNone && (mcr_ & kMcrOut2) && !Loopback();
  if (level == irqLevel_) return;
  irqLevel_ = level;
  if (irqSink_ != nullptr) irqSink_(irqContext_, level);
}

}  // namespace zx::pc

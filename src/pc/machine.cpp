#include "pc/machine.h"

#include "pc/key_ring.h"

#include <algorithm>

#include "pc/bios.h"
#include "pc/pc.h"

namespace zx::pc {
namespace {

constexpr std::uint16_t kKeyboardDataPort = 0x60;

// The BIOS INT 09h handler: the scan code from the keyboard port becomes a word in the key ring.
void BiosKeyboardInterrupt() {
  Machine& m = machine();
  const std::uint8_t code = m.In(kKeyboardDataPort);
  std::uint8_t flags = m.Peek8(bios::kDataSegment, bios::bda::kShiftFlags);
  const std::optional<std::uint16_t> word = m.biosKeyboard().OnScanCode(code, flags);
  m.Poke8(bios::kDataSegment, bios::bda::kShiftFlags, flags);
  if (word) {
    bios::KeyRingPut(*word);  // a full ring drops the key, as the BIOS does (it beeps; we stay quiet)
  }
  m.Out(Pic::kCommandPort, 0x20);
}

// An IRQ nobody hooked: acknowledge it so that lower priorities are not blocked.
void UnhookedIrq() { machine().Out(Pic::kCommandPort, 0x20); }

}  // namespace

void SetCurrentMachine(Machine* m) {
  detail::currentMachine = m;
  detail::currentMemory = m != nullptr ? m->At(0, 0) : nullptr;
}
namespace detail {
Machine* currentMachine = nullptr;
std::uint8_t* currentMemory = nullptr;
}

Machine::Machine(Clock& clock, HostEvents& host)
    : clock_(clock), host_(host), memory_(kMemorySize, 0), dos_(clock, memory_) {
  SetModelByte(kModelAt);
  ResetBiosDataArea();
  InstallBiosVectors();
  lastHostPoll_ = serviceNow_ = clock_.Now();
  // A virtual clock costs nothing to read and moves under a test's hand between two accesses.
  clockEveryService_ = clock_.IsVirtual();
  hostPollServices_ = clockEveryService_ ? kHostPollServices : kHostPollServicesReal;
  portDevice_[Pic::kCommandPort] = portDevice_[Pic::kMaskPort] = PortDevice::kPic;
  portDevice_[kKeyboardDataPort] = PortDevice::kKeyboard;
  portDevice_[Speaker::kChannel2Port] = portDevice_[Speaker::kModePort] = portDevice_[Speaker::kPortB] =
      PortDevice::kSpeaker;
}

Machine::~Machine() {
  if (detail::currentMachine == this) detail::currentMachine = nullptr;
}

void Machine::ResetBiosDataArea() {
  auto poke16 = [this](std::uint16_t off, std::uint16_t v) { Poke16(bios::kDataSegment, off, v); };
  poke16(bios::bda::kKeyHead, bios::bda::kKeyBufferStart);
  poke16(bios::bda::kKeyTail, bios::bda::kKeyBufferStart);
  Poke8(bios::kDataSegment, bios::bda::kVideoMode, 3);
  poke16(bios::bda::kColumns, 80);
  Poke8(bios::kDataSegment, bios::bda::kRows, 24);
  poke16(bios::bda::kCrtcPort, 0x3D4);
  Poke8(bios::kDataSegment, bios::bda::kCursorShape, 7);      // end line
  Poke8(bios::kDataSegment, bios::bda::kCursorShape + 1, 6);  // start line
  // Blank colour screen, light grey on black.
  for (std::uint16_t i = 0; i < 80 * 25; ++i) Poke16(bios::kColourSegment, i * 2, 0x0720);
}

void Machine::InstallBiosVectors() {
  for (int irq = 0; irq < 8; ++irq) vectors_[Pic::kVectorBase + irq] = UnhookedIrq;
  vectors_[Pic::kVectorBase + 1] = BiosKeyboardInterrupt;
  pic_.Write(Pic::kMaskPort, 0xFC & ~0x02);  // timer and keyboard enabled, as the BIOS leaves it
}

void Machine::InstallUart(std::uint16_t base, int irq, Uart::Chip chip, LineDevice* line) {
  auto slot = std::make_unique<UartSlot>();
  slot->machine = this;
  slot->base = base;
  slot->irq = irq;
  UartSlot* raw = slot.get();
  slot->uart = std::make_unique<Uart>(chip, &Machine::OnUartIrq, raw);
  uarts_.push_back(std::move(slot));
  uartList_.push_back(raw->uart.get());
  // A later UART on the same ports is never reached, as before: the first one found answers; the
  // system devices answer before any UART.
  // A block with a system device's port in it is decoded port by port, so that device still answers.
  bool wholeBlock = base % 8 == 0 && base < kPortSpace;
  for (unsigned p = base; p < base + 8u && p < kPortSpace; ++p) {
    if (portDevice_[p] == PortDevice::kNone) portDevice_[p] = PortDevice::kUart;
    if (portDevice_[p] != PortDevice::kUart) wholeBlock = false;
  }
  if (wholeBlock) {
    if (portBlocks_[base >> 3] == nullptr) portBlocks_[base >> 3] = raw->uart.get();
  } else {
    unalignedSlots_.push_back(raw);
  }
  raw->uart->AttachLine(line);
  // The BIOS lists the ports it found in its table at 0040:0000.
  for (int i = 0; i < 4; ++i) {
    if (Peek16(bios::kDataSegment, static_cast<std::uint16_t>(i * 2)) == 0) {
      Poke16(bios::kDataSegment, static_cast<std::uint16_t>(i * 2), base);
      break;
    }
  }
}

Uart* Machine::UartAt(std::uint16_t base) {
  for (auto& slot : uarts_)
    if (slot->base == base) return slot->uart.get();
  return nullptr;
}

void Machine::OnUartIrq(void* context, bool level) {
  // Told only of edges, so a count per line stands for the OR of the UARTs on it.
  auto* slot = static_cast<UartSlot*>(context);
  if (slot->irq < 0 || slot->irq >= 8) return;
  std::uint8_t& raised = slot->machine->uartIrqsRaised_[static_cast<std::size_t>(slot->irq)];
  raised = static_cast<std::uint8_t>(level ? raised + 1 : raised - 1);
  slot->machine->pic_.SetLine(slot->irq, raised != 0);
}

std::uint16_t Machine::Peek16(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint16_t>(Peek8(segment, offset) |
                                    (Peek8(segment, static_cast<std::uint16_t>(offset + 1)) << 8));
}

void Machine::Poke16(std::uint16_t segment, std::uint16_t offset, std::uint16_t v) {
  Poke8(segment, offset, static_cast<std::uint8_t>(v));
  Poke8(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(v >> 8));
}

// UART registers are what a busy program reads and writes, byte after byte: they go first.
std::uint8_t Machine::In(std::uint16_t port) {
  unsigned offset = 0;
  Uart* uart = UartAtPort(port, offset);
  if (uart == nullptr) return InSystemDevice(port);
  const std::uint8_t value = uart->Read(offset);
  ServicePointAfter(*uart);
  return value;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  unsigned offset = 0;
  Uart* uart = UartAtPort(port, offset);
  if (uart == nullptr) return OutSystemDevice(port, value);
  uart->Write(offset, value);
  ServicePointAfter(*uart);
}

std::uint8_t Machine::InSystemDevice(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  switch (port < kPortSpace ? portDevice_[port] : PortDevice::kNone) {
    case PortDevice::kPic:
      value = pic_.Read(port);
      break;
    case PortDevice::kKeyboard:
      value = keyboard_.ReadData();
      pic_.SetLine(1, keyboard_.OutputFull());  // at once, so that the next scan code makes an edge
      break;
    case PortDevice::kSpeaker:
      if (port == Speaker::kPortB) value = speaker_.Read(port);
      break;
    case PortDevice::kUart:
    case PortDevice::kNone:
      break;
  }
  ServicePoint();
  return value;
}

void Machine::OutSystemDevice(std::uint16_t port, std::uint8_t value) {
  switch (port < kPortSpace ? portDevice_[port] : PortDevice::kNone) {
    case PortDevice::kPic:
      pic_.Write(port, value);
      break;
    case PortDevice::kSpeaker:
      speaker_.Write(port, value, clock_.Now());
      break;
    case PortDevice::kKeyboard:
    case PortDevice::kUart:
    case PortDevice::kNone:
      break;
  }
  ServicePoint();
}

void Machine::FullServicePoint() {
  bool clockRead = false;
  if (clockEveryService_ || quickServices_ == 0) {
    quickServices_ = clockEveryService_ ? 0 : kServicesPerClockRead - 1;
    serviceNow_ = clock_.Now();
    clockRead = true;
  }
  const Micros now = serviceNow_;
  if (++servicesSinceHostPoll_ >= hostPollServices_ || now - lastHostPoll_ >= kHostPollPeriod) PollHost(now);
  for (Uart* uart : uartList_)
    if (uart->ServiceDue(now, clockRead)) uart->ServiceAt(now);
  if (keyboard_.HasQueued()) LoadKey();
  pic_.SetLine(1, keyboard_.OutputFull());
  if (display_ != nullptr && now - lastPresent_ >= kPresentPeriod) Present();
  if (interruptsEnabled_ && pic_.HasPending()) DeliverInterrupts();
}

void Machine::PollHost(Micros now) {
  servicesSinceHostPoll_ = 0;
  lastHostPoll_ = now;
  host_.PollReady();
  for (auto& slot : uarts_) slot->uart->LineMayHaveMoved();
}

void Machine::LoadKey() {
  // The next scan code is loaded once the BIOS has finished with the previous one; the line stays
  // high until the code is read.
  // Keys typed faster than the program reads them (a paste) wait in the controller rather than
  // overflow the BIOS ring, as the line's bytes wait in the line device.
  if (!pic_.InService(1) && KeyRingRoom() >= 2) keyboard_.LoadNext();
}

void Machine::AfterWait() {
  quickServices_ = 0;
  for (auto& slot : uarts_) slot->uart->LineMayHaveMoved();
}

void Machine::DeliverInterrupts() {
  // Handlers run with the flag clear; their own port accesses are service points that deliver nothing.
  while (interruptsEnabled_) {
    const std::optional<int> irq = pic_.PendingIrq();
    if (!irq) return;
    pic_.Acknowledge(*irq);
    interruptsEnabled_ = false;
    ++delivering_;
    if (InterruptHandler h = vectors_[Pic::kVectorBase + *irq]) h();
    --delivering_;
    interruptsEnabled_ = true;  // IRET restores the flags saved on entry
  }
}

int Machine::KeyRingRoom() const {
  const std::size_t bda = static_cast<std::size_t>(bios::kDataSegment) << 4;
  const int head = memory_[bda + bios::bda::kKeyHead] | (memory_[bda + bios::bda::kKeyHead + 1] << 8);
  const int tail = memory_[bda + bios::bda::kKeyTail] | (memory_[bda + bios::bda::kKeyTail + 1] << 8);
  return bios::key_ring::Room(static_cast<std::uint16_t>(head), static_cast<std::uint16_t>(tail));
}

bool Machine::HasWork() const {
  // Bytes held in a UART while the program is not reading them do not count: the interrupt that
  // announced them has been taken, and a wait must not turn into a spin.
  if (keyboard_.HasQueued() && !pic_.InService(1) && KeyRingRoom() >= 2) return true;
  return pic_.PendingIrq().has_value() && interruptsEnabled_;
}

Micros Machine::NextDeviceDeadline() const {
  Micros next = kNever;
  for (const auto& slot : uarts_) next = std::min(next, slot->uart->NextDeadline());
  return next;
}

void Machine::Delay(Micros duration) {
  const Micros deadline = clock_.Now() + duration;
  for (;;) {
    ServicePoint();
    if (clock_.Now() >= deadline) return;
    host_.WaitUntil(PresentBeforeWait(std::min(deadline, NextDeviceDeadline())));
    AfterWait();
  }
}

Micros Machine::Idle(Micros deadline) {
  quickServices_ = 0;  // a full service point: what waits for one (a time-out restart) is settled first
  ServicePoint();
  if (HasWork()) return 0;
  const Micros start = clock_.Now();
  deadline = std::min(deadline, NextDeviceDeadline());
  if (deadline <= start) return 0;
  deadline = PresentBeforeWait(deadline);
  ++idleWaits_;
  host_.WaitUntil(deadline);
  AfterWait();
  ServicePoint();
  return clock_.Now() - start;
}

VideoFrame Machine::Frame() const {
  VideoFrame frame;
  const bool mono = memory_[0x449] == 7;
  const std::size_t base = mono ? 0xB0000 : 0xB8000;
  frame.cells = std::span<const std::uint8_t>(&memory_[base], 80 * 25 * 2);
  frame.monochrome = mono;
  frame.cursorColumn = memory_[0x450];
  frame.cursorRow = memory_[0x451];
  const std::uint8_t start = memory_[0x461], end = memory_[0x460];
  frame.cursorVisible = (start & 0x20) == 0;
  frame.cursorStart = start & 0x1F;
  frame.cursorEnd = end & 0x1F;
  return frame;
}

void Machine::Present() {
  lastPresent_ = clock_.Now();
  if (display_ == nullptr) return;
  const VideoFrame frame = Frame();
  std::copy(frame.cells.begin(), frame.cells.end(), shownCells_.begin());
  shownFrame_ = frame;
  anyShown_ = true;
  takenAtPresent_ = BytesTaken();
  display_->Present(frame);
}

bool Machine::FrameShown() const {
  if (!anyShown_) return false;
  const VideoFrame now = Frame();
  const VideoFrame& was = shownFrame_;
  return now.monochrome == was.monochrome && now.cursorColumn == was.cursorColumn && now.cursorRow == was.cursorRow &&
         now.cursorVisible == was.cursorVisible && now.cursorStart == was.cursorStart &&
         now.cursorEnd == was.cursorEnd && std::equal(now.cells.begin(), now.cells.end(), shownCells_.begin());
}

std::uint64_t Machine::BytesTaken() const {
  std::uint64_t taken = 0;
  for (const Uart* uart : uartList_) taken += uart->bytesTaken();
  return taken;
}

Micros Machine::PresentBeforeWait(Micros deadline) {
  if (display_ == nullptr) return deadline;
  if (clockEveryService_ || BytesTaken() == takenAtPresent_ || clock_.Now() - lastPresent_ >= kPresentPeriod) {
    Present();
    return deadline;
  }
  if (FrameShown()) return deadline;
  return std::min(deadline, lastPresent_ + kPresentPeriod);
}

}  // namespace zx::pc

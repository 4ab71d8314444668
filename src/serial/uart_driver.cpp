#include "serial/uart_driver.h"

#include <cstdio>

#include "capture/capture_buffer.h"
#include "core/critical_error.h"
#include "core/terminal_loop.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "serial/modem_control.h"

namespace zx::serial {

const char* const kSendDroppedText = "\nThe line is not taking data: what is sent is dropped until it does.\n";

std::array<PortTableRow, 4> portTable = {{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};
PortSettings portSettings;
PortState port;
foundation::RingBuffer<kRxRingSize> rxRing;
foundation::RingBuffer<kTxRingSize> txRing;

namespace {

// Register offsets from the base address.
enum : std::uint16_t { kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6 };
constexpr std::uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08, kMcrLoop = 0x10;
constexpr std::uint8_t kLsrDataReady = 0x01, kLsrThre = 0x20;
constexpr std::uint8_t kMsrCts = 0x10, kMsrDcd = 0x80;
constexpr std::uint8_t kFifoEnableTrigger4 = 0x41;

struct Registers {
  std::uint16_t base = 0x3F8;
  std::uint8_t irq = 4;
  std::uint8_t maskBit = 0x10;
  std::uint8_t vector = 0x0C;
};
Registers reg;

pc::InterruptHandler savedIrqVector = nullptr;
pc::InterruptHandler savedKeyboardVector = nullptr;
bool vectorsSaved = false;

// Rate table: speed code by rate; the divisor table is indexed by speed code - 2.
constexpr std::uint16_t kDivisors[9] = {384, 192, 96, 48, 24, 12, 6, 3, 1};

std::uint8_t InReg(std::uint16_t offset) { return pc::In(static_cast<std::uint16_t>(reg.base + offset)); }
void OutReg(std::uint16_t offset, std::uint8_t v) { pc::Out(static_cast<std::uint16_t>(reg.base + offset), v); }

using foundation::DelayUnits;

bool RxFull() { return rxRing.Full(); }

// Receive step of the handler: store c, unless flow control takes it. Any byte resumes a transmitter
// paused by XOFF, and an XOFF (when honoured) pauses it; neither is stored.
void StoreReceived(std::uint8_t c) {
  if (port.ctsHold == 0 && port.txPaused) {
    // Any character ends the pause and is not stored.
    port.pauseTicks = 0;
    port.txPaused = 0;
    return;
  }
  if (port.honourXonXoff && c == portSettings.xoffChar) {
    port.txPaused = 1;
    return;
  }
  rxRing.Put(c);
}

void SampleCts() {
  if (portSettings.ctsFlow) port.ctsHold = (InReg(kMsr) & kMsrCts) ? 0 : 1;
}

void TransmitStep() {
  if (txRing.Empty() || port.txPaused || port.ctsHold) {
    port.txBusy = 0;
  } else {
    OutReg(kData, txRing.Take());
    if (port.uartType == UartKind::kFifo16550A)
      for (int i = 0; i < 4 && !txRing.Empty(); ++i) OutReg(kData, txRing.Take());
    port.txBusy = 1;
  }
  port.ctsWasHeld = 0;
}

// The handler's body without the end of interrupt; also run by the program, with interrupts disabled,
// to fetch bytes the handler had to leave in the UART while RxRing was full.
void ServiceUart() {
  port.ctsWasHeld = port.ctsHold;
  port.ctsHold = 0;
  bool sample = true;
  for (;;) {
    if (sample) SampleCts();
    sample = true;
    const std::uint8_t v = InReg(kIir) & 0x0F;
    if (v == 1) {
      if (port.ctsWasHeld && !port.ctsHold) {
        TransmitStep();
        continue;
      }
      break;
    }
    if (v == 2) {
      TransmitStep();
      continue;
    }
    if (v == 4 || v == 12) {
      if (RxFull()) {
        // Leave the bytes in the UART: its FIFO holds them and the line device stops reading, so a peer
        // that ignores XOFF loses nothing. The program fetches them as it makes room.
        port.rxHeldInUart = 1;
        // Received data outranks transmitter-empty, so that interrupt would never be seen while the
        // bytes wait: serve the transmitter here.
        if (port.txBusy && (InReg(kLsr) & kLsrThre)) TransmitStep();
        break;
      }
      const std::uint8_t first = InReg(kData);
      const bool wasPaused = port.ctsHold == 0 && port.txPaused;
      StoreReceived(first);
      if (wasPaused) {
        if (!port.txBusy) TransmitStep();
        continue;
      }
      if (port.uartType == UartKind::kFifo16550A) {
        for (int i = 0; i < 4 && !RxFull() && (InReg(kLsr) & kLsrDataReady); ++i) {
          const bool paused = port.ctsHold == 0 && port.txPaused;
          StoreReceived(InReg(kData));
          if (paused) break;
        }
      }
      continue;
    }
    if (v == 6) {
      InReg(kLsr);
      continue;
    }
    if (v == 0) {
      // Reading the modem status is what clears this interrupt, so it is read whether or not CTS flow
      // control wants the value; without the read the interrupt would stay pending for ever.
      const std::uint8_t msr = InReg(kMsr);
      if (portSettings.ctsFlow) port.ctsHold = (msr & kMsrCts) ? 0 : 1;
      if (!portSettings.ctsFlow) port.ctsHold = 0;
      if (portSettings.ctsFlow && port.ctsWasHeld) {
        TransmitStep();
        continue;
      }
      sample = false;
      continue;
    }
    InReg(kMsr);
    InReg(kLsr);
  }
  if (RxCount() > port.xoffThreshold) {
    SendXoff();
    port.txBusy = 1;
    port.xoffThreshold = static_cast<std::uint16_t>(port.xoffThreshold + kXoffStep);
  }
}

// Held bytes are fetched once the ring has room for a batch of them: fetching after every byte taken
// would run the whole handler for each byte a busy line delivers.
constexpr std::uint16_t kFetchRoom = 1024;
bool RoomToFetchHeld() { return RxCount() <= kRxRingSize - kFetchRoom; }

// While received bytes wait in the UART its interrupt line stays raised and the transmitter is
// never asked for: the program moves the transmit ring on itself.
void ServeHeldTransmitter() {
  if (!port.rxHeldInUart || !port.txBusy) return;
  pc::InterruptsOff off;
  if (port.txBusy && (InReg(kLsr) & kLsrThre)) TransmitStep();
}

// The UART cannot hand its bytes to the line: the peer is not reading.
bool TransmitterStuck() { return !(InReg(kLsr) & kLsrThre); }

void NoteSendStalled() {
  if (port.sendStalled) return;
  port.sendStalled = 1;
  screen::PrintFormatted("%s", kSendDroppedText);
}

void FetchHeldBytes() {
  if (!port.rxHeldInUart || !RoomToFetchHeld()) return;
  pc::InterruptsOff off;
  port.rxHeldInUart = 0;
  ServiceUart();
}

void WaitCts() {
  while (portSettings.ctsFlow && port.ctsHold) {
    DelayUnits(2);
    pc::InterruptsOff off;
    const std::uint8_t msr = InReg(kMsr);
    if (!(msr & kMsrCts)) port.ctsHold = 1;
    if (!(msr & kMsrDcd)) port.ctsHold = 0;
  }
}

void CountByteTaken() {
  if (port.bytesSinceCarrierRead < 255) ++port.bytesSinceCarrierRead;
}

}  // namespace

void SerialInterruptHandler() {
  ServiceUart();
  pc::Out(0x20, 0x20);
}

int SpeedCode(std::uint32_t rate) {
  switch (rate) {
    case 300: return 2;
    case 2400: return 5;
    case 4800: return 6;
    case 9600: return 7;
    case 19200: return 8;
    case 38400: return 9;
    case 115200: return 10;
    default: return 4;
  }
}

std::uint16_t DivisorOf(std::uint32_t rate) { return kDivisors[SpeedCode(rate) - 2]; }

std::string RateText(std::uint32_t rate) {
  if (rate >= 100000) return "115k ";
  char text[16];
  std::snprintf(text, sizeof text, "%5ld", static_cast<long>(rate));
  return text;
}

UartKind UartType() { return port.uartType; }

bool DirectLine() {
  const int cm = portSettings.comPort < 1 || portSettings.comPort > 4 ? 1 : portSettings.comPort;
  return pc::LineIsDirect(port.open ? reg.base : portTable[cm - 1].base);
}

std::uint16_t RxCount() { return rxRing.Count(); }

int PortOpen() {
  if (!vectorsSaved) {
    savedKeyboardVector = pc::GetVector(0x09);
    core::InstallCriticalErrorHandler();
  }
  const int cm = portSettings.comPort < 1 || portSettings.comPort > 4 ? 1 : portSettings.comPort;
  const bool pcjr = pc::bios::ModelByte() == pc::bios::kModelPcJr;
  if (pcjr) {
    reg.base = pc::Peek16(pc::bios::kDataSegment, static_cast<std::uint16_t>(2 * (cm - 1)));
  } else {
    reg.base = portTable[cm - 1].base;
    screen::InstallKeyboardHook();
  }
  // The IRQ of the first row with this base; a base that no row lists keeps the row's own IRQ.
  reg.irq = portTable[cm - 1].irq;
  for (const PortTableRow& row : portTable) {
    if (row.base == reg.base) {
      reg.irq = row.irq;
      break;
    }
  }
  reg.maskBit = static_cast<std::uint8_t>(1u << reg.irq);
  reg.vector = static_cast<std::uint8_t>(8 + reg.irq);
  txRing.Reset();
  rxRing.Reset();
  port.xoffSent = 0;
  port.rxHeldInUart = 0;
  port.sendStalled = 0;
  port.xoffThreshold = kXoffHighWater;
  if (!vectorsSaved) savedIrqVector = pc::GetVector(reg.vector);
  vectorsSaved = true;
  pc::SetVector(reg.vector, SerialInterruptHandler);
  port.open = true;
  // A port with no UART reads all ones. Known before the line is set, no command meant for a modem is
  // queued where nothing will ever send it, and nothing waits for it to leave.
  port.uartType = UartKind::kPlain;
  if (!pcjr) {
    OutReg(kFcr, 0);
    if (InReg(kIir) & 0xF8) port.uartType = UartKind::kInoperative;
  }
  PortSetLine(port.portRate, port.portRate, port.stopBits, port.dataBits, port.parity);
  PurgeTx();
  return 0;
}

void PortClose() {
  if (!port.open) return;
  {
    pc::InterruptsOff off;
    OutReg(kIer, InReg(kIer) & 0xF0);
    pc::Out(0x21, static_cast<std::uint8_t>(pc::In(0x21) | reg.maskBit));
  }
  if (vectorsSaved) {
    pc::SetVector(reg.vector, savedIrqVector);
    pc::SetVector(0x09, savedKeyboardVector);
    core::RestoreCriticalErrorHandler();
    vectorsSaved = false;
  }
  OutReg(kFcr, 0);
  port.open = false;
  port.bytesSinceCarrierRead = 0;
}

void PortSetLine(std::uint32_t rate, std::uint32_t connect, int stopBits, int dataBits, int parity) {
  port.connectRate = connect;
  const int code = SpeedCode(rate);
  port.rateText = RateText(rate);
  port.stopBits = stopBits;
  port.dataBits = dataBits;
  port.parity = parity;

  const int format = (dataBits - 7) * 4 + parity;
  if (format != port.lastFormat) {
    // The commands are kept by format index: P6 (7 data bits, mark) is slot 3, P3..P5 are slots 4..6.
    if (format >= 0 && format < 8 && !portSettings.formatCommands[format].empty())
      SendModemString(portSettings.formatCommands[format]);
    port.lastFormat = format;
  }
  // Against the rate last set here, not portRate: callers store the new rate there before the port is
  // opened with it.
  if (rate != port.lastRate) {
    if (!portSettings.speedCommands[code].empty()) SendModemString(portSettings.speedCommands[code]);
    port.lastRate = rate;
  }
  port.portRate = rate;

  std::uint8_t lcr = dataBits == 7 ? 0x02 : 0x03;
  if (stopBits == 2) lcr |= 0x04;
  if (parity == 1) lcr |= 0x18;
  if (parity == 2) lcr |= 0x08;
  if (parity == 3) {
    port.setHighBit = 1;
    port.stripReceived = 1;
  } else {
    port.setHighBit = 0;
    port.stripReceived = portSettings.stripHighBit ? 1 : 0;
  }

  DrainTx();
  port.uartType = UartKind::kPlain;
  port.pauseTicks = 0;
  port.txPaused = 0;
  OutReg(kIer, InReg(kIer) & 0xF0);

  const bool pcjr = pc::bios::ModelByte() == pc::bios::kModelPcJr;
  // The pauses give a modem behind the port time to follow each change; a direct line has none.
  const bool settle = !DirectLine();
  auto step = [settle](auto&& access) {
    access();
    if (settle) DelayUnits(2);
  };
  if (!pcjr) {
    bool inoperative = false;
    step([] { OutReg(kFcr, 0); });
    std::uint8_t iir = 0;
    step([&] { iir = InReg(kIir); });
    if (iir & 0xF8) {
      port.uartType = UartKind::kInoperative;
      inoperative = true;
      screen::PrintFormatted("\nCOM Port %d is inoperative.\n", portSettings.comPort);
      pc::Delay(5 * pc::kSecond);
    }
    if (!inoperative) {
      step([] { OutReg(kFcr, kFifoEnableTrigger4); });
      step([&] { iir = InReg(kIir); });
      if ((iir & 0xF8) != 0 && (iir & 0xF0) == 0xC0) port.uartType = UartKind::kFifo16550A;
    }
    const std::uint16_t divisor = kDivisors[code - 2];
    step([] { OutReg(kLcr, 0x80); });
    step([&] { OutReg(kIer, static_cast<std::uint8_t>(divisor >> 8)); });
    step([&] { OutReg(kData, static_cast<std::uint8_t>(divisor & 0xFF)); });
    step([&] { OutReg(kLcr, lcr); });
    step([] { InReg(kMsr); });
    step([] { InReg(kIir); });
    step([] { InReg(kData); });
    step([] { InReg(kLsr); });
  } else {
    // The PCjr's BIOS serial service programs the rate and format itself.
    const std::uint16_t divisor = kDivisors[code - 2];
    OutReg(kLcr, 0x80);
    OutReg(kIer, static_cast<std::uint8_t>(divisor >> 8));
    OutReg(kData, static_cast<std::uint8_t>(divisor & 0xFF));
    OutReg(kLcr, lcr);
  }
  std::uint8_t mcr = InReg(kMcr);
  mcr = static_cast<std::uint8_t>((mcr & ~kMcrLoop) | kMcrDtr | kMcrRts | kMcrOut2);
  OutReg(kMcr, mcr);
  {
    pc::InterruptsOff off;
    pc::Out(0x21, static_cast<std::uint8_t>(pc::In(0x21) & ~reg.maskBit));
  }
  OutReg(kIer, InReg(kIer) | 0x0F);
  if (settle) DelayUnits(5);
}

void KickTransmitter() {
  if (port.uartType == UartKind::kInoperative) return;
  WaitCts();
  pc::InterruptsOff off;
  if (!port.txBusy && !port.txPaused && !txRing.Empty()) {
    port.txBusy = 1;
    OutReg(kData, txRing.Take());
  }
}

void PortPutByte(std::uint8_t b) {
  if (port.uartType == UartKind::kInoperative) return;  // nothing is ever sent on a dead port
  ServeHeldTransmitter();
  if (port.sendStalled) {
    if (txRing.Full() && TransmitterStuck()) return;
    port.sendStalled = 0;
  }
  int waits = 0;
  while (txRing.Full()) {
    DelayUnits(10);
    ServeHeldTransmitter();
    ++waits;
    const bool timedOut = waits > 6000 || (waits > 1000 && !portSettings.fixedDteRate);
    // A second without room while the user is typing is as good as a time-out (as a keystroke ends an
    // XOFF pause): no host holds the keyboard longer.
    const bool userWaiting = waits > 100 && screen::KeyPending();
    if (!timedOut && !userWaiting) continue;
    if (TransmitterStuck()) {
      NoteSendStalled();
      return;
    }
    port.txBusy = 0;
    port.pauseTicks = 0;
    port.txPaused = 0;
    KickTransmitter();
  }
  if (port.setHighBit) b |= 0x80;
  txRing.Put(b);
  if (!port.txBusy) KickTransmitter();
  ServeHeldTransmitter();
}

void SendText(std::string_view text) {
  for (char ch : text) {
    PortPutByte(static_cast<std::uint8_t>(ch));
    capture::CaptureChar(static_cast<std::uint8_t>(ch));
    DelayUnits(10);
  }
}

void XoffWatchdog() {
  if (!port.txPaused) return;
  DelayUnits(10);
  if (screen::KeyPending()) {
    ResetFlow();
    return;
  }
  ++port.pauseTicks;
  if (port.pauseTicks > 6000 || (port.pauseTicks > 1000 && !portSettings.fixedDteRate)) ResetFlow();
}

void ResetFlow() {
  port.txPaused = 0;
  port.pauseTicks = 0;
  PurgeRx();
  port.txBusy = 0;
  KickTransmitter();
}

void ClearCtsHold() { port.ctsHold = 0; }

std::uint8_t TakeRxByte() {
  std::uint8_t c = rxRing.Take();
  if (port.stripReceived) c &= 0x7F;
  if (port.xoffSent && RxCount() < kXonLowWater) SendXonIfHeld();
  // While the ring is full this runs for every byte shown: the tests of the two helpers are made here,
  // so most bytes call neither.
  if (port.rxHeldInUart) {
    if (RoomToFetchHeld()) FetchHeldBytes();
    if (port.txBusy) ServeHeldTransmitter();
  }
  return c;
}

int PortGetByte() {
  if (!rxRing.Empty()) {
    const std::uint8_t c = TakeRxByte();
    CountByteTaken();
    core::IdleHousekeeping(true);
    return c;
  }
  if (port.uartType == UartKind::kFifo16550A) {
    int c = -1;
    {
      pc::InterruptsOff off;
      if (InReg(kLsr) & kLsrDataReady) c = InReg(kData);
    }
    if (c >= 0) {
      if (port.stripReceived) c &= 0x7F;
      CountByteTaken();
      core::IdleHousekeeping(true);
      return c;
    }
  }
  SendXonIfHeld();
  XoffWatchdog();
  port.bytesSinceCarrierRead = 0;  // nothing came: the carrier is read now
  core::IdleHousekeeping(false);
  return -1;
}

void PurgeRx() {
  {
    pc::InterruptsOff off;
    rxRing.DropAll();
    port.xoffThreshold = kXoffHighWater;
  }
  // Bytes the handler left in the UART while the ring was full would otherwise keep its interrupt
  // line high, and an edge-triggered PIC would never ask again.
  FetchHeldBytes();
}

void PurgeTx() {
  pc::InterruptsOff off;
  txRing.DropAll();
  port.pauseTicks = 0;
  port.txBusy = 0;
  port.txPaused = 0;
}

void DrainTx() {
  if (port.uartType == UartKind::kInoperative) return;
  // A line that takes nothing (its interrupts not yet enabled, a peer that does not read) would hold
  // the wait for ever; a remote XOFF has its own watchdog.
  constexpr pc::Micros kStalled = pc::kSecond;
  std::uint16_t queued = txRing.Count();
  pc::Micros lastMoved = pc::Now();
  for (;;) {
    WaitCts();
    XoffWatchdog();
    ServeHeldTransmitter();
    if (txRing.Empty()) return;
    if (!CarrierPresent()) return;
    if (txRing.Count() != queued) {
      queued = txRing.Count();
      lastMoved = pc::Now();
    }
    // A send already timed out on a line that takes nothing: what is queued goes, as it was said.
    if (port.sendStalled && TransmitterStuck()) {
      PurgeTx();
      return;
    }
    // Nothing left the ring for a second (its interrupts not yet enabled, a peer that reads nothing).
    if (!port.txPaused && pc::Now() - lastMoved >= kStalled) return;
    pc::Idle(pc::Now() + pc::kMillisecond);
  }
}

void DrainAndPurge() {
  DrainTx();
  PurgeRx();
}

// Only an open, working port has a carrier: with no UART the status register reads all ones.
bool CarrierRaw() {
  if (!port.open || port.uartType == UartKind::kInoperative) return false;
  return (InReg(kMsr) & kMsrDcd) != 0;
}

// While bytes stream in, the carrier is read at every 16th byte only: a modem-status read for each
// byte shown was a sixth of the cost of showing it, and a carrier lost mid-stream is still seen
// within a few bytes. A quiet line reads it at every call.
constexpr std::uint8_t kBytesPerCarrierRead = 16;

namespace {
[[gnu::noinline]] bool ReadCarrier() {
  port.bytesSinceCarrierRead = 0;
  bool present = CarrierRaw();
  if (!present && port.carrierWas) {
    for (int i = 0; i < 5 && !present; ++i) {
      DelayUnits(20);
      present = CarrierRaw();
    }
  }
  port.carrierWas = present ? 1 : 0;
  return present;
}
}  // namespace

bool CarrierPresent() {
  if (port.carrierWas && port.bytesSinceCarrierRead > 0 && port.bytesSinceCarrierRead < kBytesPerCarrierRead)
    return true;
  return ReadCarrier();
}

void HonourXonXoff(bool on) { port.honourXonXoff = on ? 1 : 0; }

void SendXoff() {
  OutReg(kData, portSettings.xoffChar);
  port.xoffSent = 1;
}

void SendXonIfHeld() {
  if (!port.xoffSent) return;
  OutReg(kData, portSettings.xonChar);
  port.xoffThreshold = kXoffHighWater;
  port.xoffSent = 0;
}

std::uint8_t ReadModemControl() { return InReg(kMcr); }
void WriteModemControl(std::uint8_t value) { OutReg(kMcr, value); }

void DropDtr() {
  OutReg(kMcr, InReg(kMcr) & 0xFC);
  pc::Delay(pc::kSecond);
}

void RaiseDtr() {
  pc::Delay(pc::kSecond);
  OutReg(kMcr, InReg(kMcr) | 0x03);
  pc::Delay(pc::kSecond);
}

void SetRts(bool on) {
  const std::uint8_t mcr = InReg(kMcr);
  OutReg(kMcr, on ? (mcr | kMcrRts) : (mcr & ~kMcrRts));
}

void SendBreak() {
  screen::WindowOpen(15, 8, 66, 14, "");
  screen::ShowAt(21, 3, "Break");
  screen::GotoXY(50, 5);
  {
    pc::InterruptsOff off;
    OutReg(kLcr, InReg(kLcr) | 0x40);
  }
  DelayUnits(portSettings.breakLength);
  {
    pc::InterruptsOff off;
    OutReg(kLcr, InReg(kLcr) & ~0x40);
  }
  screen::WindowClose();
}

std::string UartStatusText() {
  switch (port.uartType) {
    case UartKind::kFifo16550A: return "UART Status: 16550A w/FIFO enabled\n\n";
    case UartKind::kInoperative: return "UART Status: Inoperative\n\n";
    default: return "UART Status: Normal 8250\n\n";
  }
}

}  // namespace zx::serial

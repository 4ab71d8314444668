// The virtual PC: the devices, the memory, the interrupt flag and vectors, and the service points at
// which interrupts are delivered. One machine is current at a time; the program reaches it through the
// free functions of pc/pc.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/bios.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/display.h"
#include "pc/dos/dos_kernel.h"
#include "pc/host_events.h"
#include "pc/keyboard_controller.h"
#include "pc/pc.h"
#include "pc/pic.h"
#include "pc/printer.h"
#include "pc/speaker.h"
#include "pc/uart.h"

namespace zx::pc {



class Machine {
 public:
  static constexpr std::size_t kMemorySize = pc::kMemorySize;
  static constexpr std::uint8_t kModelAt = bios::kModelAt, kModelPcJr = bios::kModelPcJr;

  Machine(Clock& clock, HostEvents& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Configuration, before the program runs.
  void InstallUart(std::uint16_t base, int irq, Uart::Chip chip, LineDevice* line);
  void SetDisplay(Display* display) { display_ = display; }
  void SetModelByte(std::uint8_t model) { memory_[0xFFFFE] = model; }
  // Messages of the host for the user (a line device that could not be opened), shown by the program.
  void AddNotice(std::string text) { notices_.push_back(std::move(text)); }
  bool HasNotices() const { return !notices_.empty(); }
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }

  // CPU.
  bool interruptsEnabled() const { return interruptsEnabled_; }
  void Cli() { interruptsEnabled_ = false; }
  void Sti() {
    interruptsEnabled_ = true;
    if (pic_.HasPending()) DeliverInterrupts();
  }
  InterruptHandler GetVector(std::uint8_t n) const { return vectors_[n]; }
  void SetVector(std::uint8_t n, InterruptHandler handler) { vectors_[n] = handler; }
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // Memory, by segment and offset.
  std::uint8_t* At(std::uint16_t segment, std::uint16_t offset) {
    return &memory_[((static_cast<std::uint32_t>(segment) << 4) + offset) & (kMemorySize - 1)];
  }
  std::uint8_t Peek8(std::uint16_t segment, std::uint16_t offset) { return *At(segment, offset); }
  std::uint16_t Peek16(std::uint16_t segment, std::uint16_t offset);
  void Poke8(std::uint16_t segment, std::uint16_t offset, std::uint8_t v) { *At(segment, offset) = v; }
  void Poke16(std::uint16_t segment, std::uint16_t offset, std::uint16_t v);

  // Time and waiting. Every wait services interrupts; none spins on the host CPU.
  Clock& clock() { return clock_; }
  Micros Now() const { return clock_.Now(); }
  // At every port access: so it is inline, and does little when nothing is due. On the real clock
  // most service points of a burst only count down to the next full one (which reads the clock, polls
  // the host, loads keys and presents) and look at what an access can have changed in between: the
  // UARTs' state and the interrupt request.
  void ServicePoint() {
    if (quickServices_ == 0) {
      FullServicePoint();
      return;
    }
    --quickServices_;
    for (Uart* uart : uartList_) QuickServe(*uart);
    if (interruptsEnabled_ && pic_.HasPending()) DeliverInterrupts();
  }
  // The service point after an access to `uart`: between full ones only that access can have made it
  // due (the other UARTs' accesses were served at their own), so the walk is left out.
  void ServicePointAfter(Uart& uart) {
    if (quickServices_ == 0) {
      FullServicePoint();
      return;
    }
    --quickServices_;
    QuickServe(uart);
    if (interruptsEnabled_ && pic_.HasPending()) DeliverInterrupts();
  }
  void Delay(Micros duration);
  // Nothing for the program to do until `deadline` or until a byte, a key or a modem-line change
  // arrives. Returns the time waited.
  Micros Idle(Micros deadline);
  // The screen as it is now goes to the display.
  void Present();

  // Devices.
  Pic& pic() { return pic_; }
  KeyboardController& keyboard() { return keyboard_; }
  BiosKeyboard& biosKeyboard() { return biosKeyboard_; }
  Speaker& speaker() { return speaker_; }
  Printer& printer() { return printer_; }
  dos::DosKernel& dos() { return dos_; }
  Uart* UartAt(std::uint16_t base);
  std::uint8_t videoMode() const { return memory_[0x449]; }
  VideoFrame Frame() const;

  // Counters for benchmarks and tests.
  long idleWaits() const { return idleWaits_; }

 private:
  struct UartSlot {
    Machine* machine;
    std::uint16_t base;
    int irq;
    std::unique_ptr<Uart> uart;
  };
  // A UART's IRQ output changed; ports sharing an IRQ are OR-ed onto the line.
  static void OnUartIrq(void* slot, bool level);
  // What answers at each port below kPortSpace; the UART of a kUart port by block of eight.
  enum class PortDevice : std::uint8_t { kNone, kPic, kKeyboard, kSpeaker, kUart };
  static constexpr std::uint16_t kPortSpace = 0x400;
  // The UART that answers at `port` and the register offset there, or nullptr for a system device's
  // port or nothing. A whole block of eight ports first: its base is a multiple of eight, so the offset
  // is the port's low bits and there is no pointer to follow on the byte path. Then the UARTs not in a
  // block of their own (an unaligned base, or a block shared with a system device's port).
  Uart* UartAtPort(std::uint16_t port, unsigned& offset) const {
    if (port < kPortSpace) {
      if (Uart* uart = portBlocks_[port >> 3]) {
        offset = port & 7u;
        return uart;
      }
      if (portDevice_[port] != PortDevice::kUart) return nullptr;
    }
    for (const UartSlot* slot : unalignedSlots_) {
      if (port >= slot->base && port < slot->base + 8) {
        offset = port - slot->base;
        return slot->uart.get();
      }
    }
    return nullptr;
  }

  // The host is asked for new input at least this often while the program is busy.
  static constexpr Micros kHostPollPeriod = 1 * kMillisecond;
  // On a virtual clock, which stands still while the program is busy, also after this many service
  // points; on the real clock mostly the period decides.
  static constexpr unsigned kHostPollServices = 512;
  static constexpr unsigned kHostPollServicesReal = 4096;
  // The display is refreshed at most this often while the program is busy; always before a wait.
  static constexpr Micros kPresentPeriod = 20 * kMillisecond;
  // Reading the real clock costs more than the rest of a service point, and a burst of port accesses
  // takes microseconds, so within a burst the time is read again only this often (and after every
  // wait). The shortest deadline of a device, a FIFO time-out at 115200 bit/s, is some 350 us.
  static constexpr unsigned kServicesPerClockRead = 64;

  void FullServicePoint();
  // At a quick service point: only a register access can have made a UART due since the last full
  // one; it is served at that point's time, and the rest of the machine waits for the next full one.
  void QuickServe(Uart& uart) {
    if (!uart.Accessed()) return;
    // A busy line has the host asked as often as when each of these was a full service point.
    ++servicesSinceHostPoll_;
    if (!uart.QuickService()) uart.ServiceAt(serviceNow_);
  }
  // The PIC, keyboard and speaker ports, and nothing (0xFF) at the others.
  std::uint8_t InSystemDevice(std::uint16_t port);
  void OutSystemDevice(std::uint16_t port, std::uint8_t value);
  // Before a wait: the screen goes out, so that what the program drew shows while it waits. While
  // bytes arrive on a line, on the real clock, at most once a frame period: a program that keeps up
  // with a fast line waits a moment after every few kilobytes, and a frame each time cost more than the
  // bytes; the wait then ends when the next frame is due. Returns the deadline for the wait.
  Micros PresentBeforeWait(Micros deadline);
  bool FrameShown() const;  // the display shows what video memory holds
  void PollHost(Micros now);
  void LoadKey();
  void DeliverInterrupts();
  void AfterWait();  // the next service point reads the clock
  bool HasWork() const;
  int KeyRingRoom() const;  // free words in the BIOS keyboard ring
  Micros NextDeviceDeadline() const;
  void InstallBiosVectors();
  void ResetBiosDataArea();

  Clock& clock_;
  HostEvents& host_;
  Display* display_ = nullptr;
  std::vector<std::uint8_t> memory_;
  dos::DosKernel dos_;  // its memory arena lives in memory_
  std::array<InterruptHandler, 256> vectors_{};
  bool interruptsEnabled_ = true;
  int delivering_ = 0;

  Pic pic_;
  KeyboardController keyboard_;
  BiosKeyboard biosKeyboard_;
  Speaker speaker_;
  Printer printer_;
  std::vector<std::unique_ptr<UartSlot>> uarts_;
  std::vector<Uart*> uartList_;  // the same UARTs, for the service points' walk
  // Port decoding without a search: the UARTs by block of eight ports (the COM ports' bases are
  // multiples of eight below 0x400), a device per port, and the few UARTs that are not in a block.
  std::array<PortDevice, kPortSpace> portDevice_{};
  std::array<Uart*, kPortSpace / 8> portBlocks_{};
  std::vector<UartSlot*> unalignedSlots_;
  std::array<std::uint8_t, 8> uartIrqsRaised_{};  // per IRQ line, the UARTs that drive it high
  std::vector<std::string> notices_;

  bool clockEveryService_ = false;
  unsigned hostPollServices_ = kHostPollServices;
  unsigned quickServices_ = 0;  // service points left before the next full one
  Micros serviceNow_ = 0;  // the time as the service points last read it
  Micros lastHostPoll_ = 0;
  Micros lastPresent_ = 0;
  std::array<std::uint8_t, 80 * 25 * 2> shownCells_{};  // the last frame presented
  VideoFrame shownFrame_;
  bool anyShown_ = false;
  std::uint64_t takenAtPresent_ = 0;  // BytesTaken() when the last frame went out
  std::uint64_t BytesTaken() const;
  unsigned servicesSinceHostPoll_ = 0;
  long idleWaits_ = 0;
};

}  // namespace zx::pc

// An 8250, 16450 or 16550A UART, register-exact, with a LineDevice behind it.
// Registers are reached through Read and Write at offsets 0..7; every path that changes state ends in
// UpdateIrq, the one place that recomputes the interrupt identification and the IRQ output.
// The IRQ output is the PC's: the interrupt is gated by OUT2, and in loopback the OUT2 pin is forced
// inactive, so the line towards the PIC stays low although IIR still reports (OUT2 then shows as DCD).
// Bytes move at the pace of the line device: a written byte goes out as soon as the line accepts it, and
// bytes are taken from the line only while the receiver has room, so none are lost at the host.
// Line settings reach the line when LCR is written with DLAB clear (never half-programmed divisors).
#pragma once

#include <cstdint>
#include <array>
#include <functional>

#include "pc/clock.h"
#include "pc/line_device.h"

namespace zx::pc {

class Uart {
 public:
  static constexpr std::size_t kFifoSize = 16;

  // The chip's 16-byte FIFO (one register deep without it): fixed storage, no allocation.
  class Fifo {
   public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::uint8_t front() const { return bytes_[head_]; }
    std::uint8_t at(std::size_t i) const { return bytes_[(head_ + i) % kFifoSize]; }
    std::uint8_t& back() { return bytes_[(head_ + size_ - 1) % kFifoSize]; }
    void push_back(std::uint8_t b) { bytes_[(head_ + size_++) % kFifoSize] = b; }
    void pop_front() {
      head_ = (head_ + 1) % kFifoSize;
      --size_;
    }
    void clear() { head_ = size_ = 0; }

   private:
    std::array<std::uint8_t, kFifoSize> bytes_{};
    std::size_t head_ = 0, size_ = 0;
  };

  enum class Chip { k8250, k16450, k16550A };
  using IrqOutput = std::function<void(bool level)>;  // the OUT2-gated line towards the PIC
  // The same line as a plain call, for the machine: told only of edges, with the context it gave.
  using IrqSink = void (*)(void* context, bool level);

  explicit Uart(Chip chip = Chip::k16550A, IrqOutput irq = {});
  Uart(Chip chip, IrqSink sink, void* context);
  Uart(const Uart&) = delete;  // the sink's context may point into it
  Uart& operator=(const Uart&) = delete;

  // The new line is told the current line settings and modem-control outputs at once.
  void AttachLine(LineDevice* line);  // nullptr: nothing attached
  LineDevice* line() const { return line_; }
  // While a child program has the line, the UART neither takes bytes from it nor gives it any; what
  // waits in the FIFOs stays there until the line is reclaimed.
  void ReleaseLine() {
    lineReleased_ = true;
    serviceDue_ = true;
  }
  void ReclaimLine() {
    lineReleased_ = false;
    serviceDue_ = true;
    if (inputsFollowHost_) SampleModemStatus();  // the line moved on while the child had it
  }
  bool lineReleased() const { return lineReleased_; }
  Chip chip() const { return chip_; }

  std::uint8_t Read(unsigned offset);
  void Write(unsigned offset, std::uint8_t value);

  // Called at every service point: takes bytes from the line while the receiver has room, hands on
  // transmitted bytes as the line accepts them, follows the modem-status inputs, runs the FIFO
  // character time-out against `now`.
  void Service(Micros now);
  // Whether Service would find anything to do at `now`. Only three things move a UART between register
  // accesses: the line (which moves when the host services it, or by itself when it says
  // ReceivePending), time reaching a deadline, and the accesses themselves. So a service point with
  // none of those skips the UART, and a busy program pays for the model only where it does something.
  // `askLine`: whether to ask the device if it has bytes of its own (a virtual call, so not at every
  // service point of a burst).
  bool ServiceDue(Micros now, bool askLine) const {
    return serviceDue_ || receiverDue_ || now >= nextDeadline_ ||
           (askLine && line_ != nullptr && line_->ReceivePending());
  }
  // Service, but when only the receiver moved (the program read RBR) only the receiver's part of it:
  // the rest of the chip cannot have changed since the last full Service.
  void ServiceAt(Micros now);
  // Between two full service points: whether the UART can do without ServiceAt. Deadlines and the
  // line move only at full ones (the time is read there), so only its register accesses count. RBR
  // reads that leave the FIFO over half full can wait for the next full one: the refill would not ask
  // the line yet, and the time-out restarts there (a few accesses later, at the same clock reading).
  bool QuickService() const {
    return !serviceDue_ && !(receiverDue_ && rxFifo_.size() <= RxCapacity() / 2);
  }
  // Something was accessed since the last Service.
  bool Accessed() const { return serviceDue_ || receiverDue_; }
  // The host has serviced the line devices: bytes, room or modem lines may have changed.
  void LineMayHaveMoved() { serviceDue_ = true; }

  bool IrqLevel() const { return irqLevel_; }
  // Bytes taken from the line so far.
  std::uint64_t bytesTaken() const { return bytesTaken_; }
  // When the FIFO character time-out will fire for bytes waiting below the trigger level, if it will.
  Micros NextDeadline() const;

  // Registers for tests and the information screen; reading these has no side effects.
  std::uint8_t lineStatus() const;
  std::uint8_t modemControl() const { return mcr_; }
  std::uint8_t lineControl() const { return lcr_; }
  std::uint8_t interruptEnable() const { return ier_; }
  std::uint8_t interruptId() const { return iir_; }
  std::uint8_t modemStatus() const { return msr_; }
  std::uint16_t divisor() const { return divisor_; }
  bool fifoEnabled() const { return fifoEnabled_; }
  std::size_t rxFifoCount() const;
  // What the line is to run at, from the divisor and LCR (BREAK shows only outside loopback).
  LineSettings lineSettings() const;
  // A character's length on the wire: start, data, parity and stop bits at the divisor's rate.
  Micros characterTime() const { return characterTime_; }

 private:
  LineDevice& Line() const { return line_ ? *line_ : unattached_; }
  bool Loopback() const;
  std::size_t RxCapacity() const { return fifoEnabled_ ? kFifoSize : 1; }
  std::size_t TxCapacity() const { return fifoEnabled_ ? kFifoSize : 1; }
  std::size_t RxTrigger() const;
  // The received-data interrupt's condition: the FIFO at its trigger level, or a byte in the register.
  bool DataAvailable() const { return fifoEnabled_ ? rxFifo_.size() >= RxTrigger() : !rxFifo_.empty(); }

  std::uint8_t ReadReceiver();
  std::uint8_t ReadInterruptId();
  std::uint8_t ReadLineStatus();
  std::uint8_t ReadModemStatus();
  void WriteTransmitter(std::uint8_t value);
  void WriteInterruptEnable(std::uint8_t value);
  void WriteFifoControl(std::uint8_t value);
  void WriteModemControl(std::uint8_t value);

  void ClearReceiver();
  void ClearTransmitter();
  void PumpTransmitter();
  void Receive(std::uint8_t byte);
  std::size_t TakeFromLine(Micros now);  // how many bytes it took
  // Without a FIFO: the line's next byte into the empty holding register, if it has one.
  bool RefillHoldingRegister();
  void RunTimeout(Micros now);
  void SampleModemStatus();
  void PublishLineSettings(bool force);
  void PublishModemControl(bool force);
  void UpdateIrq();
  void UpdateCharacterTime();  // after the divisor or LCR changed

  Chip chip_;
  IrqOutput irq_;
  IrqSink irqSink_ = nullptr;
  void* irqContext_ = nullptr;
  LineDevice* line_ = nullptr;
  mutable UnattachedLine unattached_;  // stands in while line_ is nullptr
  bool irqLevel_ = false;
  bool lineReleased_ = false;
  std::uint64_t bytesTaken_ = 0;
  bool inputsFollowHost_ = false;  // the line's ModemStatusFollowsHost(): MSR inputs sampled, not asked
  bool serviceDue_ = true;          // set by register accesses and the line; cleared by Service
  bool receiverDue_ = false;        // RBR was read: room for the line's bytes, the time-out restarts
  Micros nextDeadline_ = 0;         // NextDeadline() as Service left it

  // Architectural registers.
  std::uint8_t ier_ = 0;
  std::uint8_t iir_ = 0x01;  // recomputed by UpdateIrq only
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t msr_ = 0;  // bits 4-7 the inputs as last sampled, bits 0-3 their deltas
  // The bytes of the ModemStatusLines bits 4-7 of msr_ were last taken from (all clear at first, as
  // msr_ is), or kNotSampled after loopback took them from MCR: bools are 0 or 1, never all ones.
  static constexpr std::uint32_t kNotSampled = 0xFFFFFFFF;
  std::uint32_t sampledLines_ = 0;
  std::uint8_t scr_ = 0;
  std::uint16_t divisor_ = 0;
  Micros characterTime_ = 0;  // follows divisor_ and lcr_
  std::uint8_t lsrErrors_ = 0;   // LSR bits 1-4 (OE, PE, FE, BI), kept until LSR is read
  bool fifoEnabled_ = false;     // FCR bit 0 (16550A only)
  std::uint8_t fcrTrigger_ = 0;  // FCR bits 6-7

  // The receiver: the FIFO, or the one holding register without it; the last byte stays readable.
  Fifo rxFifo_;
  std::uint8_t rxLast_ = 0;
  // The transmitter: the holding register or FIFO, then the shift register, whose byte waits there
  // until the line accepts it.
  Fifo txFifo_;
  bool shiftFull_ = false;
  std::uint8_t shift_ = 0;

  // Hidden state, as in the chip but not visible in any register:
  // THRE interrupt pending: raised when the holding register/FIFO empties, or when IER bit 1 is newly
  // set while it is empty; cleared by an IIR read that reports it and by a THR write. Implies THRE.
  bool threPending_ = false;
  // Character time-out pending (16550A FIFO mode): data has sat in the receive FIFO for four character
  // times with nothing received and nothing read; cleared by an RBR read or by new data.
  bool timeoutPending_ = false;
  Micros lastService_ = 0;  // when Service last ran, for the next character time
  // Start of the current time-out interval: the last byte received or read. Reads and looped-back bytes
  // happen between service points, so they ask the next Service to restart the interval at its `now`.
  Micros timeoutStart_ = 0;
  bool timeoutRestart_ = false;

  // What the line was last told, so it hears only of changes.
  LineSettings published_{};
  ModemControlLines publishedControl_{};
};

}  // namespace zx::pc

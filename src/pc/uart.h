// An 8250, 16450 or 16550A UART, register-exact, with a LineDevice behind it.
// Registers are reached through Read and Write at offsets 0..7; every path that changes state ends in
// UpdateIrq, the one place that recomputes the interrupt identification and the IRQ output.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/clock.h"
#include "pc/line_device.h"

namespace zx::pc {

class Uart {
 public:
  enum class Chip { k8250, k16450, k16550A };
  using IrqOutput = std::function<void(bool level)>;  // the OUT2-gated line towards the PIC

  explicit Uart(Chip chip = Chip::k16550A, IrqOutput irq = {});

  void AttachLine(LineDevice* line);  // nullptr: nothing attached
  LineDevice* line() const { return line_; }

  std::uint8_t Read(unsigned offset);
  void Write(unsigned offset, std::uint8_t value);

  // Called at every service point: takes bytes from the line while the receiver has room, hands on
  // transmitted bytes as the line accepts them, follows the modem-status inputs, runs the FIFO
  // character time-out against `now`.
  void Service(Micros now);

  bool IrqLevel() const { return irqLevel_; }
  // True when the UART holds anything the program has yet to see (received data, a pending interrupt).
  bool HasWork() const;

  // Registers for tests and the information screen; reading these has no side effects.
  std::uint8_t lineStatus() const;
  std::uint8_t modemControl() const;
  std::uint8_t lineControl() const;
  std::uint16_t divisor() const;
  std::size_t rxFifoCount() const;
  LineSettings lineSettings() const;

 private:
  void UpdateIrq();

  Chip chip_;
  IrqOutput irq_;
  LineDevice* line_ = nullptr;
  bool irqLevel_ = false;
  // (the UART model's author adds the registers, FIFOs and hidden state here)
};

}  // namespace zx::pc

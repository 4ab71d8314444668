// The 8259 programmable interrupt controller of the PC, master only: IRQ 0..7 on vectors 8..15, fixed
// priority (IRQ 0 highest), already initialised as the BIOS leaves it.
// Edge-triggered as the PC wires it: a rising line latches the request; a line that stays high does not
// ask again until it has fallen. As on the real chip a device holds its line high until the request is
// acknowledged: a line that falls first withdraws its request (the PC would see a spurious IRQ 7 then,
// which is not modelled).
// Port 0x20 takes the end-of-interrupt commands (0x20 non-specific, 0x60 | n specific; the rotating forms
// 0xA0 and 0xE0 | n act as the plain ones, rotation is not modelled) and OCW3 (0x0A / 0x0B choose whether
// reading port 0x20 gives the request or the in-service register; requests after reset). Initialisation
// words are ignored. Port 0x21 is the mask register.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

namespace zx::pc {

class Pic {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;  // write 0x20 for a non-specific EOI
  static constexpr std::uint16_t kMaskPort = 0x21;     // interrupt mask register
  static constexpr std::uint8_t kVectorBase = 8;

  std::uint8_t Read(std::uint16_t port) const;
  void Write(std::uint16_t port, std::uint8_t value);

  // A device drives its IRQ line. Only an edge changes anything.
  void SetLine(int irq, bool level) {
    if (irq >= 0 && irq < 8 && static_cast<bool>((lines_ >> irq) & 1) != level) ChangeLine(irq, level);
  }

  // The highest-priority request that is unmasked and not blocked by one in service, if any. Kept
  // current by every change of the registers, so asking costs nothing.
  std::optional<int> PendingIrq() const {
    if (pending_ < 0) return std::nullopt;
    return pending_;
  }
  bool HasPending() const { return pending_ >= 0; }
  // The CPU takes the interrupt: request cleared, in-service set.
  void Acknowledge(int irq);
  bool InService(int irq) const { return (isr_ >> irq) & 1; }

  std::uint8_t mask() const { return imr_; }
  std::uint8_t requests() const { return irr_; }
  std::uint8_t inService() const { return isr_; }

 private:
  void EndOfInterrupt(std::uint8_t command);
  void ChangeLine(int irq, bool level) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
    if (level) {
      irr_ |= bit;
      lines_ |= bit;
    } else {
      irr_ &= static_cast<std::uint8_t>(~bit);
      lines_ &= static_cast<std::uint8_t>(~bit);
    }
    UpdatePending();
  }
  // The one place that decides which request reaches the CPU. Fixed priority: the lowest set bit wins,
  // and a request is blocked by one in service at its own or a higher priority.
  void UpdatePending() {
    const unsigned requests = irr_ & static_cast<std::uint8_t>(~imr_);
    const int request = requests == 0 ? 8 : std::countr_zero(requests);
    const int inService = isr_ == 0 ? 8 : std::countr_zero(static_cast<unsigned>(isr_));
    pending_ = request < inService ? request : -1;
  }

  std::uint8_t lines_ = 0;  // current level of each line
  std::uint8_t irr_ = 0;    // latched requests
  std::uint8_t isr_ = 0;    // in service
  std::uint8_t imr_ = 0xFF;
  bool readIsr_ = false;  // OCW3: port 0x20 reads the in-service register instead of the requests
  int pending_ = -1;  // the IRQ PendingIrq() reports, -1 for none
};

}  // namespace zx::pc

#include "pc/pic.h"

namespace zx::pc {
namespace {

constexpr std::uint8_t kIcw1Bit = 0x10;  // on the command port: an initialisation word
constexpr std::uint8_t kOcw3Bit = 0x08;  // otherwise: OCW3 when set, OCW2 when clear
constexpr std::uint8_t kOcw3ReadRegister = 0x02;
constexpr std::uint8_t kOcw3SelectIsr = 0x01;
constexpr std::uint8_t kEoiBit = 0x20;
constexpr std::uint8_t kSpecificBit = 0x40;

bool ValidIrq(int irq) { return irq >= 0 && irq < 8; }

}  // namespace

std::uint8_t Pic::Read(std::uint16_t port) const {
  switch (port) {
    case kCommandPort:
      return readIsr_ ? isr_ : irr_;
    case kMaskPort:
      return imr_;
    default:
      return 0xFF;
  }
}

void Pic::Write(std::uint16_t port, std::uint8_t value) {
  if (port == kMaskPort) {
    imr_ = value;
    UpdatePending();
    return;
  }
  if (port != kCommandPort || (value & kIcw1Bit)) return;
  if (value & kOcw3Bit) {
    if (value & kOcw3ReadRegister) readIsr_ = value & kOcw3SelectIsr;
    return;
  }
  EndOfInterrupt(value);
}

void Pic::EndOfInterrupt(std::uint8_t command) {
  if (!(command & kEoiBit)) return;  // set-priority and rotate-in-automatic-EOI: not modelled
  if (command & kSpecificBit) {
    isr_ &= static_cast<std::uint8_t>(~(1u << (command & 7)));
  } else {
    isr_ &= static_cast<std::uint8_t>(isr_ - 1);  // the lowest set bit is the highest priority
  }
  UpdatePending();
}

void Pic::Acknowledge(int irq) {
  if (!ValidIrq(irq)) return;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
  irr_ &= static_cast<std::uint8_t>(~bit);
  isr_ |= bit;
  UpdatePending();
}

}  // namespace zx::pc

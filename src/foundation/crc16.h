// CRC-16 with polynomial 0x1021 in the shift-register form the block protocols use: data bits are
// shifted in from the most significant, and the value is read after two zero bytes have followed the
// data. From a start of 0 the result is CRC-16/XMODEM.
#pragma once

#include <cstdint>
#include <string_view>

namespace zx::foundation {

constexpr std::uint16_t Crc16Step(std::uint16_t reg, std::uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const bool carry = (reg & 0x8000) != 0;
    reg = static_cast<std::uint16_t>((reg << 1) | ((byte >> bit) & 1));
    if (carry) reg ^= 0x1021;
  }
  return reg;
}

// Two zero bytes through the register: the finished check value.
constexpr std::uint16_t Crc16Finish(std::uint16_t reg) { return Crc16Step(Crc16Step(reg, 0), 0); }

std::uint16_t Crc16Feed(std::uint16_t reg, std::string_view bytes);
// The whole computation from a start value.
std::uint16_t Crc16(std::string_view bytes, std::uint16_t start = 0);

}  // namespace zx::foundation

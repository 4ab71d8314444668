/*
 * Feeds bytes through the register without finishing it, so data can arrive in pieces before one
 * closing Crc16Finish.
 */
#include "foundation/crc16.h"

namespace zx::foundation {

std::uint16_t Crc16Feed(std::uint16_t reg, std::string_view bytes) {
  for (char c : bytes) reg = Crc16Step(reg, static_cast<std::uint8_t>(c));
  return reg;
}

std::uint16_t Crc16(std::string_view bytes, std::uint16_t start) { return Crc16Finish(Crc16Feed(start, bytes)); }

}  // namespace zx::foundation

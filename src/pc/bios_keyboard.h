#pragma once
// Provisional declaration; the translation tables land with the keyboard work.
#include <cstdint>
#include <optional>
namespace zx::pc {
class BiosKeyboard {
 public:
  std::optional<std::uint16_t> OnScanCode(std::uint8_t code, std::uint8_t& shiftFlags);
};
}  // namespace zx::pc

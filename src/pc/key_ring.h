// The BIOS keyboard ring at 0040:001E-003D: sixteen words between the head and tail offsets at 0040:001A
// and 0040:001C. One slot always stays free, so head == tail means empty.
#pragma once

#include <cstdint>

#include "pc/bios.h"

namespace zx::pc::bios::key_ring {

constexpr std::uint16_t kStart = bda::kKeyBufferStart, kEnd = bda::kKeyBufferEnd;
constexpr int kSlots = (kEnd - kStart) / 2;

constexpr std::uint16_t Next(std::uint16_t offset) {
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= kEnd ? kStart : offset;
}
constexpr int Used(std::uint16_t head, std::uint16_t tail) { return ((tail - head) / 2 + kSlots) % kSlots; }
constexpr int Room(std::uint16_t head, std::uint16_t tail) { return kSlots - 1 - Used(head, tail); }

}  // namespace zx::pc::bios::key_ring

// A byte ring shared by one writer and one reader: the writer moves only `head`, the reader only `tail`,
// each a single word, so an interrupt handler and the program can share it without locks. It holds at
// most Size - 1 bytes; full when advancing head would meet tail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zx::foundation {

template <std::uint16_t Size>
class RingBuffer {
 public:
  static constexpr std::uint16_t kSize = Size;

  std::uint16_t Count() const {
    const int n = static_cast<int>(head) - static_cast<int>(tail);
    return static_cast<std::uint16_t>(n < 0 ? n + Size : n);
  }
  bool Empty() const { return head == tail; }
  bool Full() const { return Next(head) == tail; }
  std::uint16_t Room() const { return static_cast<std::uint16_t>(Size - 1 - Count()); }

  // Writer side. The caller checks Full() first; a put into a full ring is refused.
  bool Put(std::uint8_t b) {
    const std::uint16_t next = Next(head);
    if (next == tail) return false;
    bytes_[head] = b;
    head = next;
    return true;
  }
  // Reader side. The caller checks Empty() first.
  std::uint8_t Take() {
    const std::uint8_t b = bytes_[tail];
    tail = Next(tail);
    return b;
  }
  std::uint8_t Peek() const { return bytes_[tail]; }
  // The byte `i` places after the next one; the caller checks Count() > i first.
  std::uint8_t PeekAt(std::uint16_t i) const { return bytes_[(tail + i) % Size]; }
  // Reader side: forget everything unread.
  void DropAll() { tail = head; }
  void Reset() { head = tail = 0; }

  static std::uint16_t Next(std::uint16_t i) { return static_cast<std::uint16_t>(i + 1 == Size ? 0 : i + 1); }

  std::uint16_t head = 0;  // next slot the writer fills
  std::uint16_t tail = 0;  // next slot the reader takes

 private:
  std::array<std::uint8_t, Size> bytes_{};
};

}  // namespace zx::foundation

// Lets bytes through at a line rate (bytes per second = bits per second / 10), with a burst of one
// 16-byte FIFO so the UART is not woken for every byte.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/clock.h"

namespace zx::host::modem {

class LinePacer {
 public:
  static constexpr std::int64_t kBurst = 16;

  void Start(std::uint32_t bitsPerSecond, pc::Micros now) {
    rate_ = std::max<std::uint32_t>(bitsPerSecond, 10);
    start_ = now - BytesToMicros(kBurst);
    used_ = 0;
  }

  // Bytes that may pass at `now`.
  std::int64_t Allowance(pc::Micros now) {
    std::int64_t earned = (now - start_) * rate_ / 10'000'000;
    if (earned - used_ > kBurst) {  // idle time does not bank more than a burst
      start_ = now - BytesToMicros(kBurst);
      used_ = 0;
      earned = kBurst;
    }
    return std::max<std::int64_t>(0, earned - used_);
  }
  void Use(std::int64_t bytes) { used_ += bytes; }
  // When one more byte will be allowed.
  pc::Micros NextByteAt() const { return start_ + BytesToMicros(used_ + 1); }

 private:
  pc::Micros BytesToMicros(std::int64_t bytes) const { return (bytes * 10'000'000 + rate_ - 1) / rate_; }

  std::int64_t rate_ = 2400;
  pc::Micros start_ = 0;
  std::int64_t used_ = 0;
};

}  // namespace zx::host::modem

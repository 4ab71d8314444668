// A growable byte FIFO for the network paths. The owner decides how full it may get (Room against its
// own limit); bytes are kept contiguous so they can go to read()/write() without copying.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zx::host::net {

class ByteFifo {
 public:
  std::size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }

  std::span<const std::uint8_t> Front() const { return {bytes_.data() + head_, size()}; }

  void Push(std::uint8_t b) { bytes_.push_back(b); }
  void Push(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

  // Removes up to into.size() bytes into `into`; returns how many.
  std::size_t Pop(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), size());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(head_), n, into.begin());
    Drop(n);
    return n;
  }

  void Drop(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ == bytes_.size()) {
      bytes_.clear();
      head_ = 0;
    } else if (head_ >= 4096 && head_ * 2 >= bytes_.size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  void Clear() {
    bytes_.clear();
    head_ = 0;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t head_ = 0;
};

}  // namespace zx::host::net

// The host's one byte queue, for the line devices, the network and the child bridge: what a source
// delivered and its reader has not yet taken. Bounded, and it never grows. The overflow rule: a push takes
// only what fits and returns how much that was; nothing already queued is ever overwritten or dropped.
// So every owner stops reading its source while the queue is full, or sizes it so that what its own
// limits let in always fits. Bytes come out in one or two contiguous pieces, for read() and write().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zx::host {

class ByteQueue {
 public:
  explicit ByteQueue(std::size_t capacity) : buffer_(capacity) {}

  std::size_t Capacity() const { return buffer_.size(); }
  std::size_t Size() const { return size_; }
  std::size_t FreeRoom() const { return buffer_.size() - size_; }
  bool Empty() const { return size_ == 0; }
  bool Full() const { return size_ == buffer_.size(); }

  // Appends as many of `bytes` as fit and returns how many that was.
  std::size_t Push(std::span<const std::uint8_t> bytes) {
    std::size_t pushed = 0;
    while (pushed < bytes.size()) {
      const std::span<std::uint8_t> room = WritableChunk();
      if (room.empty()) break;
      const std::size_t n = std::min(room.size(), bytes.size() - pushed);
      std::copy_n(bytes.begin() + pushed, n, room.begin());
      Commit(n);
      pushed += n;
    }
    return pushed;
  }
  // One byte, as the UART and the codecs hand them on: without the chunk arithmetic of a span.
  bool Push(std::uint8_t byte) {
    if (Full()) return false;
    std::size_t tail = head_ + size_;
    if (tail >= buffer_.size()) tail -= buffer_.size();
    buffer_[tail] = byte;
    ++size_;
    return true;
  }

  // Moves the oldest bytes into `into`, at most into.size(); returns how many.
  std::size_t Pop(std::span<std::uint8_t> into) {
    if (into.size() == 1 && size_ > 0) {
      // An 8250 refills a byte at every read of its data register: without the chunks and memcpy, and
      // without the registers the chunked copy saves and restores.
      into[0] = buffer_[head_];
      Drop(1);
      return 1;
    }
    return PopChunks(into);
  }

  // The oldest bytes that lie in one piece, so a write() can go straight from the queue; Drop() what it took.
  std::span<const std::uint8_t> ReadableChunk() const {
    if (size_ == 0) return {};
    return {buffer_.data() + head_, std::min(size_, buffer_.size() - head_)};
  }
  void Drop(std::size_t count) {
    count = std::min(count, size_);
    size_ -= count;
    if (size_ == 0) {
      head_ = 0;
    } else {
      head_ += count;  // less than twice the capacity: no division on the hot path
      if (head_ >= buffer_.size()) head_ -= buffer_.size();
    }
  }

  // The free room that follows the newest byte in one piece, so a read() can go straight into the queue;
  // Commit() what it filled.
  std::span<std::uint8_t> WritableChunk() {
    if (Full()) return {};
    std::size_t tail = head_ + size_;
    if (tail >= buffer_.size()) tail -= buffer_.size();
    const std::size_t end = tail < head_ ? head_ : buffer_.size();
    return {buffer_.data() + tail, end - tail};
  }
  void Commit(std::size_t count) { size_ += std::min(count, FreeRoom()); }

  void Clear() {
    head_ = 0;
    size_ = 0;
  }

 private:
  [[gnu::noinline]] std::size_t PopChunks(std::span<std::uint8_t> into) {
    std::size_t popped = 0;
    while (popped < into.size()) {
      const std::span<const std::uint8_t> ready = ReadableChunk();
      if (ready.empty()) break;
      const std::size_t n = std::min(ready.size(), into.size() - popped);
      std::copy_n(ready.begin(), n, into.begin() + popped);
      Drop(n);
      popped += n;
    }
    return popped;
  }

  std::vector<std::uint8_t> buffer_;
  std::size_t head_ = 0;  // index of the oldest byte
  std::size_t size_ = 0;
};

}  // namespace zx::host

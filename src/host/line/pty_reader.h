// Reads a pty master on a thread of its own into a bounded ring that the loop thread empties. A pty gives
// at most 4 KiB per read and every read wakes the tty's worker; on the reader thread that cost leaves the
// thread that runs the PC. One producer (the reader thread), one consumer (the loop thread); the bytes
// pass without a lock. The reader stops reading while the ring lacks room, so nothing is ever dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace zx::host {

class PtyReader {
 public:
  // Read only with this much room: a read of a few bytes costs as much as one of 4 KiB.
  static constexpr std::size_t kReadRoom = 4096;
  // A reader that waited for room is woken once this much is free (at most half the ring): it then
  // reads several pieces in a row, and the consumer pays one eventfd write for them all, not one per
  // 4 KiB. The rest of the ring is what the UART takes while the woken reader waits for a processor.
  static constexpr std::size_t kResumeRoom = 32 * 1024;

  explicit PtyReader(std::size_t capacity);
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // Starts the thread reading `fd` (non-blocking) behind what the ring already holds. False with errno
  // set when the thread or its eventfds cannot be had.
  bool Start(int fd);
  // Ends the thread and waits for it; what it read stays in the ring. Nothing happens when not running.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // Readable while the loop thread has something to look at: bytes came into an empty ring, or the
  // reader met the end of the pty. -1 when not running.
  int WakeFd() const { return wake_; }
  // Clears WakeFd; true once the reader has met the end (EOF, EIO, hang-up) and stopped reading.
  bool TakeWake();

  // The consumer side, on one thread. Moves at most into.size() bytes into `into`; returns how many.
  std::size_t Pop(std::span<std::uint8_t> into) {
    if (into.size() == 1 && ready_ > 1 && taken_ < kReadRoom) {
      // An 8250's refill, once for every byte shown: a byte in view that leaves the view not empty
      // needs no sync, and neither the copy nor the registers of the general form.
      into[0] = buffer_[head_];
      if (++head_ == buffer_.size()) head_ = 0;
      --ready_;
      ++taken_;
      return 1;
    }
    return PopAndSync(into);
  }
  // Empties the ring; only while not running.
  void Clear();
  // True while the reader waits for the consumer to make room.
  bool WaitingForRoom() const { return waiting_.load(); }
  std::size_t Capacity() const { return buffer_.size(); }

 private:
  void Sync();
  [[gnu::noinline]] std::size_t PopAndSync(std::span<std::uint8_t> into);
  void Run();
  // Reads once into the free room; false at the end of the pty.
  bool ReadSome();
  std::size_t Room() const { return buffer_.size() - filled_.load(std::memory_order_acquire); }

  std::vector<std::uint8_t> buffer_;
  std::size_t resumeRoom_;  // kResumeRoom, or half a smaller ring
  // Bytes committed by the reader and not yet given back by the consumer. The one variable both sides
  // change; the wake-ups hang on its transitions through 0 (see Sync).
  alignas(64) std::atomic<std::size_t> filled_{0};
  std::atomic<bool> waiting_{false};  // the reader sleeps until the consumer makes room
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  // The reader's own.
  alignas(64) std::size_t tail_ = 0;
  // The consumer's own: what it knows to be there, and what it took and has not yet given back.
  alignas(64) std::size_t head_ = 0;
  std::size_t ready_ = 0;
  std::size_t taken_ = 0;
  int fd_ = -1;
  int control_ = -1;  // eventfd to the reader: stop, or room again
  int wake_ = -1;     // eventfd to the loop thread
  std::thread thread_;
};

}  // namespace zx::host

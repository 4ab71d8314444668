// The pty reader on its own: a writer thread on the slave side, the test as the loop thread taking bytes
// the way the UARTs do. The consumer sleeps on the wake eventfd only when the ring gave nothing, as the
// loop does, so a missed wake-up shows as a stall.
#include "host/line/pty_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

namespace zx::host {
namespace {

constexpr int kStallMs = 5000;

struct Pty {
  Pty() {
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    CloseSlave();
    if (master >= 0) ::close(master);
  }
  void CloseSlave() {
    if (slave >= 0) ::close(slave);
    slave = -1;
  }
  int master = -1;
  int slave = -1;
};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i ^ (i >> 8) ^ (i >> 16));
  return bytes;
}

// Writes `bytes` to the non-blocking `fd` in bursts, pausing between them, until all are written or
// `abort` is set.
void WriteAll(int fd, const std::vector<std::uint8_t>& bytes, std::size_t burst, std::chrono::microseconds pause,
              const std::atomic<bool>& abort) {
  for (std::size_t at = 0; at < bytes.size() && !abort;) {
    const std::size_t end = std::min(at + burst, bytes.size());
    while (at < end && !abort) {
      const ssize_t n = ::write(fd, bytes.data() + at, end - at);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
      } else {
        return;
      }
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

struct StreamCase {
  const char* name;
  std::vector<std::size_t> pops;  // sizes taken in turn
  std::size_t total;
  std::size_t burst;               // the writer's pieces
  std::chrono::microseconds pause;  // between them: the ring runs empty again and again
  bool waitWhileFull;               // after each ring's worth taken, take nothing until the reader waits
  std::size_t restartEvery;         // stop and start the reader after this many bytes taken (0: never)
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class PtyReaderStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PtyReaderStream, EveryByteArrivesInOrderWithoutAStall) {
  const StreamCase& c = GetParam();
  Pty pty;
  ASSERT_GE(pty.master, 0);
  PtyReader reader(64 * 1024);
  ASSERT_TRUE(reader.Start(pty.master));
  const std::vector<std::uint8_t> sent = Pattern(c.total);
  std::atomic<bool> abort{false};
  std::thread writer([&] {
    WriteAll(pty.slave, sent, c.burst, c.pause, abort);
    pty.CloseSlave();
  });

  std::vector<std::uint8_t> received;
  received.reserve(c.total);
  std::vector<std::uint8_t> buffer(*std::max_element(c.pops.begin(), c.pops.end()));
  std::size_t turn = 0, nextFullWait = reader.Capacity(), nextRestart = c.restartEvery;
  bool ended = false, stalled = false, sawWaiting = false;
  while (!stalled) {
    const std::size_t n = reader.Pop(std::span(buffer.data(), c.pops[turn++ % c.pops.size()]));
    received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (c.waitWhileFull && received.size() >= nextFullWait && received.size() < c.total) {
      nextFullWait += reader.Capacity();
      for (int i = 0; i < kStallMs && !reader.WaitingForRoom(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sawWaiting = sawWaiting || reader.WaitingForRoom();
    }
    bool restarted = false;
    if (c.restartEvery != 0 && received.size() >= nextRestart && reader.Running()) {
      nextRestart += c.restartEvery;
      reader.Stop();
      ASSERT_TRUE(reader.Start(pty.master));
      restarted = true;  // the loop takes nothing more before the reader wakes it
    }
    if (n > 0 && !restarted) continue;
    if (ended) break;
    pollfd p{reader.WakeFd(), POLLIN, 0};
    if (::poll(&p, 1, kStallMs) == 0) stalled = true;
    ended = reader.TakeWake();
  }
  abort = true;
  writer.join();
  EXPECT_FALSE(stalled) << "no wake-up with " << received.size() << " of " << c.total << " bytes taken";
  EXPECT_TRUE(ended);
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "bytes changed or reordered";
  if (c.waitWhileFull) {
    EXPECT_TRUE(sawWaiting) << "the ring never filled";
  }
}

using std::chrono::microseconds;
INSTANTIATE_TEST_SUITE_P(
    Consumers, PtyReaderStream,
    ::testing::Values(
        StreamCase{"OneBytePops", {1}, 512 * 1024, 1 << 20, microseconds(0), false, 0},
        StreamCase{"FifoLoads", {16}, 1 << 20, 1 << 20, microseconds(0), false, 0},
        StreamCase{"AwkwardSizes", {1, 16, 7, 4095, 1, 65536, 3}, 1 << 20, 1 << 20, microseconds(0), false, 0},
        StreamCase{"PausesWhileFull", {16, 1}, 1 << 20, 1 << 20, microseconds(0), true, 0},
        StreamCase{"TrickleIntoAnEmptyRing", {16, 1}, 96 * 1024, 300, microseconds(300), false, 0},
        StreamCase{"ReaderRestartedMidStream", {16, 4096, 1}, 1 << 20, 1 << 20, microseconds(0), true, 50'000}),
    [](const auto& info) { return std::string(info.param.name); });

// Stopping must end the thread wherever it waits, and keep what it read.
TEST(PtyReader, StopEndsTheThreadWhereverItWaitsAndKeepsTheBytes) {
  enum class Where { kIdleInPoll, kRingFull, kAfterTheEnd };
  for (const Where where : {Where::kIdleInPoll, Where::kRingFull, Where::kAfterTheEnd}) {
    SCOPED_TRACE(static_cast<int>(where));
    Pty pty;
    ASSERT_GE(pty.master, 0);
    PtyReader reader(16 * 1024);
    ASSERT_TRUE(reader.Start(pty.master));
    const std::vector<std::uint8_t> sent = Pattern(where == Where::kRingFull ? 40 * 1024 : 100);
    std::atomic<bool> abort{false};
    std::thread writer([&] { WriteAll(pty.slave, sent, sent.size(), microseconds(0), abort); });
    if (where != Where::kRingFull) writer.join();
    if (where == Where::kAfterTheEnd) pty.CloseSlave();
    // Waits for the reader to reach the state, as far as it shows.
    for (int i = 0; i < kStallMs; ++i) {
      const bool there = where == Where::kRingFull ? reader.WaitingForRoom() : where == Where::kAfterTheEnd ? reader.TakeWake() : false;
      if (there || where == Where::kIdleInPoll) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (where == Where::kIdleInPoll) {
      pollfd p{reader.WakeFd(), POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, kStallMs), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // read all and back in poll
    }
    if (where == Where::kRingFull) {
      ASSERT_TRUE(reader.WaitingForRoom());
    }
    reader.Stop();
    EXPECT_FALSE(reader.Running());
    EXPECT_EQ(reader.WakeFd(), -1);
    std::vector<std::uint8_t> received(sent.size());
    const std::size_t kept = reader.Pop(received);
    ASSERT_GT(kept, 0u);
    received.resize(kept);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin())) << "kept bytes changed";
    if (where != Where::kRingFull) {
      EXPECT_EQ(kept, sent.size());
    }
    abort = true;
    if (writer.joinable()) writer.join();
  }
}

}  // namespace
}  // namespace zx::host

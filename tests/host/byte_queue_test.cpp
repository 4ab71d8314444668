#include "host/common/byte_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace zx::host {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

TEST(ByteQueue, PushTakesOnlyWhatFits) {
  ByteQueue q(8);
  EXPECT_EQ(q.Push(Bytes(10, 1)), 8u);
  EXPECT_TRUE(q.Full());
  EXPECT_EQ(q.FreeRoom(), 0u);
  EXPECT_FALSE(q.Push(std::uint8_t{99}));
  std::vector<std::uint8_t> out(16);
  ASSERT_EQ(q.Pop(out), 8u);
  out.resize(8);
  EXPECT_EQ(out, Bytes(8, 1));
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.FreeRoom(), 8u);
}

TEST(ByteQueue, PartialPopLeavesTheRestInOrder) {
  ByteQueue q(16);
  q.Push(Bytes(10, 0));
  std::vector<std::uint8_t> first(3);
  ASSERT_EQ(q.Pop(first), 3u);
  EXPECT_EQ(first, Bytes(3, 0));
  EXPECT_EQ(q.Size(), 7u);
  EXPECT_EQ(q.FreeRoom(), 9u);
  std::vector<std::uint8_t> rest(7);
  ASSERT_EQ(q.Pop(rest), 7u);
  EXPECT_EQ(rest, Bytes(7, 3));
  EXPECT_EQ(q.Pop(rest), 0u);
}

// Pushes and pops of uneven sizes walk the indices round the buffer many times; a deque says what must
// come out. Pops of every size from nothing to more than the queue holds, on two capacities.
TEST(ByteQueue, WrapsAroundWithoutLosingOrder) {
  for (const std::size_t capacity : {std::size_t{7}, std::size_t{37}}) {
    ByteQueue q(capacity);
    std::deque<std::uint8_t> model;
    std::uint8_t next = 0;
    for (int step = 0; step < 500; ++step) {
      const std::size_t pushCount = (step * 5) % (capacity + 2);
      const std::vector<std::uint8_t> in = Bytes(pushCount, next);
      const std::size_t pushed = q.Push(in);
      ASSERT_EQ(pushed, std::min(pushCount, capacity - model.size()));
      model.insert(model.end(), in.begin(), in.begin() + pushed);
      next = static_cast<std::uint8_t>(next + pushed);

      std::vector<std::uint8_t> out((step * 3) % (capacity + 1));
      const std::size_t popped = q.Pop(out);
      ASSERT_EQ(popped, std::min(out.size(), model.size()));
      for (std::size_t i = 0; i < popped; ++i) {
        ASSERT_EQ(out[i], model.front()) << "capacity " << capacity << " step " << step;
        model.pop_front();
      }
      ASSERT_EQ(q.Size(), model.size());
      ASSERT_EQ(q.FreeRoom(), capacity - model.size());
    }
  }
}

TEST(ByteQueue, ChunksSplitAtTheEndOfTheBuffer) {
  ByteQueue q(8);
  q.Push(Bytes(6, 0));
  std::vector<std::uint8_t> sink(4);
  q.Pop(sink);  // bytes 4 and 5 remain at indices 4..5

  std::span<std::uint8_t> room = q.WritableChunk();
  ASSERT_EQ(room.size(), 2u);  // up to the end of the buffer
  room[0] = 6;
  room[1] = 7;
  q.Commit(2);
  room = q.WritableChunk();
  ASSERT_EQ(room.size(), 4u);  // the wrapped part, up to the oldest byte
  for (std::size_t i = 0; i < 4; ++i) room[i] = static_cast<std::uint8_t>(8 + i);
  q.Commit(4);
  EXPECT_TRUE(q.Full());
  EXPECT_TRUE(q.WritableChunk().empty());

  std::span<const std::uint8_t> ready = q.ReadableChunk();
  ASSERT_EQ(ready.size(), 4u);
  EXPECT_EQ(ready[0], 4);
  q.Drop(4);
  ready = q.ReadableChunk();
  ASSERT_EQ(ready.size(), 4u);
  EXPECT_EQ(ready[0], 8);
  EXPECT_EQ(ready[3], 11);
}

}  // namespace
}  // namespace zx::host

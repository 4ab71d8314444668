// The checks: the 8-bit checksum, CRC-16 and both start forms of the CRC-32, by whole-buffer value and
// through the running registers a frame is checked with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transfer/transfer_mode.h"

namespace zx::transfer {
namespace {

const std::uint8_t* Data(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
int Size(const std::string& s) { return static_cast<int>(s.size()); }

TEST(Checks, KnownValues) {
  const std::string digits = "123456789";
  const std::string zeros(128, '\0');
  const std::string ones(128, '\xFF');
  struct Case {
    const char* what;
    const std::string& data;
    std::uint16_t checksum, crc16;
    std::uint32_t crc32, crc32f;
  } cases[] = {
      {"123456789", digits, 0xDD, 0x31C3, 0x2DFD2D88, 0xDD7694F5},
      {"128 zeros", zeros, 0x00, 0x0000, 0x00000000, 0},
      {"128 x FF", ones, 0x80, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Checksum8(Data(c.data), Size(c.data)), c.checksum);
    if (c.data == digits) {
      EXPECT_EQ(Crc16Of(Data(c.data), Size(c.data)), c.crc16);
      EXPECT_EQ(Crc32Of(Data(c.data), Size(c.data)), c.crc32);
      EXPECT_EQ(Crc32Of(Data(c.data), Size(c.data), 0xFFFFFFFF), c.crc32f);
    }
    if (c.data == zeros) {
      EXPECT_EQ(Crc16Of(Data(c.data), Size(c.data)), 0);
      EXPECT_EQ(Crc32Of(Data(c.data), Size(c.data)), 0u);
    }
  }
}

// The running registers, fed byte by byte or in runs of any length and finished against a frame's
// appended check, agree with the whole computation, and a changed bit is caught.
TEST(Checks, RegistersJudgeAFrame) {
  const std::string digits = "123456789";
  struct Case {
    CheckKind kind;
    std::uint16_t init;
    int checkBytes;
  } cases[] = {{CheckKind::kChecksum, 0, 1}, {CheckKind::kCrc16, 0, 2}, {CheckKind::kCrc32, 0, 4}, {CheckKind::kCrc32, 0xFFFF, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + (c.init != 0));
    ResetTransferMode();
    mode.checkKind = c.kind;
    mode.crcInit = c.init;
    std::uint8_t frame[32] = {};
    std::memcpy(frame, digits.data(), 9);
    std::uint32_t value = 0;
    if (c.kind == CheckKind::kChecksum) value = Checksum8(frame, 9);
    if (c.kind == CheckKind::kCrc16) value = Crc16Of(frame, 9);
    if (c.kind == CheckKind::kCrc32) value = Crc32Of(frame, 9, c.init == 0 ? 0 : 0xFFFFFFFF);
    for (int i = 0; i < c.checkBytes; ++i) frame[9 + i] = static_cast<std::uint8_t>(value >> (8 * (c.checkBytes - 1 - i)));
    // The lengths the nine bytes are fed in: 0 is one byte through CheckAddByte.
    const std::vector<std::vector<int>> feeds = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {9}, {1, 8}, {4, 0, 4}, {0, 2, 0, 3, 2}};
    for (const std::vector<int>& feed : feeds) {
      for (int flip = -1; flip < 9; flip += 4) {
        std::uint8_t copy[32];
        std::memcpy(copy, frame, sizeof copy);
        if (flip >= 0) copy[flip] ^= 0x04;
        CheckReset();
        int at = 0;
        for (int length : feed) {
          if (length == 0) {
            CheckAddByte(copy[at++]);
          } else {
            CheckAddBytes(copy + at, length);
            at += length;
          }
        }
        ASSERT_EQ(at, 9);
        CheckFinish(copy, 9 + c.checkBytes);
        EXPECT_EQ(CheckGood(), flip < 0) << "flip at " << flip << ", feed of " << feed.size();
      }
    }
  }
  ResetTransferMode();
}

}  // namespace
}  // namespace zx::transfer

#include "pc/pic.h"

#include <gtest/gtest.h>

namespace zx::pc {
namespace {

constexpr std::uint8_t kNonSpecificEoi = 0x20;

class PicTest : public ::testing::Test {
 protected:
  void Unmask(std::uint8_t bits) { pic.Write(Pic::kMaskPort, pic.mask() & ~bits); }
  // Takes the pending interrupt as the CPU would.
  std::optional<int> Take() {
    const auto irq = pic.PendingIrq();
    if (irq) pic.Acknowledge(*irq);
    return irq;
  }
  Pic pic;
};

TEST_F(PicTest, LineHeldHighRequestsOnceUntilItFalls) {
  Unmask(0x10);
  pic.SetLine(4, true);
  EXPECT_EQ(Take(), 4);
  pic.Write(Pic::kCommandPort, kNonSpecificEoi);
  EXPECT_FALSE(pic.InService(4));
  pic.SetLine(4, true);  // still high: no new edge
  EXPECT_EQ(pic.PendingIrq(), std::nullopt);
  pic.SetLine(4, false);
  pic.SetLine(4, true);
  EXPECT_EQ(Take(), 4);
}

TEST_F(PicTest, MaskedRequestIsDeliveredAfterUnmaskingOnlyWhileStillLatched) {
  pic.SetLine(3, true);
  pic.SetLine(4, true);
  EXPECT_EQ(pic.PendingIrq(), std::nullopt);  // all masked after reset
  EXPECT_EQ(pic.Read(Pic::kCommandPort), 0x18);
  pic.SetLine(3, false);  // withdrawn before anyone took it
  Unmask(0x18);
  EXPECT_EQ(Take(), 4);
  EXPECT_EQ(pic.mask(), 0xE7);
  EXPECT_EQ(pic.Read(Pic::kMaskPort), 0xE7);
}

TEST_F(PicTest, PriorityNestingAndEndOfInterrupt) {
  Unmask(0x1A);
  pic.SetLine(4, true);
  pic.SetLine(3, true);
  EXPECT_EQ(Take(), 3);
  EXPECT_EQ(pic.PendingIrq(), std::nullopt);  // 4 waits behind 3 in service
  pic.SetLine(1, true);
  EXPECT_EQ(Take(), 1);  // a higher priority nests
  EXPECT_EQ(pic.inService(), 0x0A);
  pic.Write(Pic::kCommandPort, kNonSpecificEoi);  // ends the highest in service: 1
  EXPECT_EQ(pic.inService(), 0x08);
  EXPECT_EQ(pic.PendingIrq(), std::nullopt);
  pic.Write(Pic::kCommandPort, 0x63);  // specific EOI for 3
  EXPECT_EQ(pic.inService(), 0x00);
  EXPECT_EQ(Take(), 4);
  pic.Write(Pic::kCommandPort, 0x65);  // names 5: 4 stays in service
  EXPECT_EQ(pic.inService(), 0x10);
  pic.Write(Pic::kCommandPort, 0x64);
  EXPECT_EQ(pic.inService(), 0x00);
}

TEST_F(PicTest, CommandPortReadsRequestsOrInServiceAsSelected) {
  Unmask(0xFF);
  pic.SetLine(0, true);
  pic.SetLine(4, true);
  pic.Acknowledge(0);
  EXPECT_EQ(pic.Read(Pic::kCommandPort), 0x10);
  pic.Write(Pic::kCommandPort, 0x0B);
  EXPECT_EQ(pic.Read(Pic::kCommandPort), 0x01);
  pic.Write(Pic::kCommandPort, 0x0A);
  EXPECT_EQ(pic.Read(Pic::kCommandPort), 0x10);
}

}  // namespace
}  // namespace zx::pc

/*
 * Checks that simulated time carries into the calendar and ignores backward moves.
 */
#include "pc/clock.h"

#include <gtest/gtest.h>

namespace zx::pc {
namespace {

TEST(VirtualClock, WallClockFollowsAdvanceAcrossMidnight) {
  VirtualClock clock(DateTime{2026, 12, 31, 23, 59, 59, 50, 4});
  EXPECT_EQ(clock.LocalTime().hundredths, 50);
  // From 23:59:59.50, 600 ms passes midnight to 00:00:00.10, also turning month, year and weekday
  // (4 to 5).
  clock.Advance(600 * kMillisecond);
  const DateTime t = clock.LocalTime();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 10);
  EXPECT_EQ(t.weekday, 5);
}

TEST(VirtualClock, NeverMovesBackwards) {
  VirtualClock clock;
  clock.AdvanceTo(5 * kSecond);
  // An earlier target is ignored, not an error.
  clock.AdvanceTo(1 * kSecond);
  EXPECT_EQ(clock.Now(), 5 * kSecond);
}

}  // namespace
}  // namespace zx::pc

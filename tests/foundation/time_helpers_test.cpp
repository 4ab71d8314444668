/*
 * Checks clock arithmetic and time texts against a machine whose virtual clock starts at a chosen
 * moment, most of them close to midnight. Time moves only through pauses and delays, so results
 * can be compared exactly instead of within a tolerance. The rate and format tests need no machine
 * and run without the fixture.
 */
#include "foundation/time_helpers.h"

#include <gtest/gtest.h>

#include "foundation_fixture.h"

namespace zx::foundation {
namespace {

// The test framework builds a fixture without arguments, so each start time gets a small subclass
// that passes it down here.
class AtTime : public zx::testing::VirtualMachineTest {
 protected:
  explicit AtTime(pc::DateTime t) : VirtualMachineTest(t) {}
};

class JustBeforeMidnight : public AtTime {
 protected:
  JustBeforeMidnight() : AtTime(pc::DateTime{2026, 12, 31, 23, 59, 59, 0, 4}) {}
};

TEST_F(JustBeforeMidnight, ElapsedHundredthsAcrossMidnight) {
  const std::int32_t start = NowHundredths();
  // Hundredths since midnight: 8,280,000 + 354,000 + 5,900 = 8,639,900.
  EXPECT_EQ(start, 23 * 360000 + 59 * 6000 + 59 * 100);
  PauseSeconds(2);
  EXPECT_EQ(NowHundredths(), 100);
  // The count has restarted, so a day is added: 100 - 8,639,900 + 8,640,000 = 200.
  EXPECT_EQ(ElapsedHundredths(start), 200);
  EXPECT_EQ(Seconds(), 2.0);
  EXPECT_STREQ(CurrentDateText(), " 1-01-27");
}

class HalfPastMidnight : public AtTime {
 protected:
  HalfPastMidnight() : AtTime(pc::DateTime{2026, 12, 22, 0, 30, 5, 0, 2}) {}
};

TEST_F(HalfPastMidnight, TheHourZeroShowsAs24) { EXPECT_STREQ(CurrentTimeText(), "24:30.05"); }

class TenPastMidnight : public AtTime {
 protected:
  TenPastMidnight() : AtTime(pc::DateTime{2026, 12, 22, 0, 10, 0, 0, 2}) {}
};

TEST_F(TenPastMidnight, ElapsedSinceBorrowsAcrossTheDay) {
  EXPECT_STREQ(ElapsedSince("23:50.00"), " 0:20.00");
  EXPECT_STREQ(ElapsedSince("23:59.59"), " 0:10.01");
  EXPECT_STREQ(ElapsedSince(" 0:09.30"), " 0:00.30");
  // Hour 24 and hour 0 are the same start, so the current time text can be passed back in.
  EXPECT_STREQ(ElapsedSince("24:09.30"), " 0:00.30");
  EXPECT_EQ(MinutesBetween(CurrentTimeText(), "23:50.00"), 20);
}

TEST_F(TenPastMidnight, DelaysAdvanceVirtualTimeAndStopwatchesShow) {
  StartStopwatches();
  DelayUnits(1500);
  EXPECT_EQ(clock_.Now(), 1500 * pc::kMillisecond);
  PauseSeconds(90);
  ShowTimeFix();
  const std::string screen = ScreenText();
  EXPECT_NE(screen.find("            Time Fix   Session"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Starting :  24:10.00   24:10.00"), std::string::npos) << screen;
  // 1.5 s and 90 s make 91.5 s, and the half second is dropped: 1:31 after 0:10:00.
  EXPECT_NE(screen.find("Current  :  24:11.31   24:11.31"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Used     :   0:01.31    0:01.31"), std::string::npos) << screen;
}

TEST(TimeTexts, FormatsAndRates) {
  EXPECT_STREQ(TimeText(5, 7, 9), " 5:07.09");
  EXPECT_STREQ(DateText(12, 22, 1994), "12-22-94");
  EXPECT_STREQ(DateText(3, 4, 2026), " 3-04-26");
  int h, m, s;
  ParseTimeText("  :05.10", h, m, s);  // a blanked time text reads as zeros
  EXPECT_EQ(h, 0);
  EXPECT_EQ(m, 5);
  EXPECT_EQ(s, 10);

  // 24000 bytes in 100 s are 240 a second, which at ten bits a byte is 100 percent of 2400. A zero
  // time counts as one second, and fractions are dropped: 416.67 becomes 416. Speed 0 gives 0
  // percent.
  struct Case {
    long bytes;
    const char* elapsed;
    long speed, cps, percent;
  } cases[] = {{24000, " 0:01.40", 2400, 240, 100}, {1000, " 0:00.00", 2400, 1000, 416},
               {57600, " 1:00.00", 9600, 16, 1}, {0, " 0:00.10", 0, 0, 0}};
  for (const auto& c : cases) {
    // No case expects -1, so an output left unset fails the test.
    long cps = -1, percent = -1;
    TransferRates(c.bytes, c.elapsed, c.speed, cps, percent);
    EXPECT_EQ(cps, c.cps) << c.elapsed;
    EXPECT_EQ(percent, c.percent) << c.elapsed;
  }
}

TEST(Calibrate, GivesASpeedIndex) {
  Calibrate();
  EXPECT_GT(speedIndex, 0);
}

}  // namespace
}  // namespace zx::foundation

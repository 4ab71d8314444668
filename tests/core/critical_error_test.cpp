/*
 * Raises DOS critical errors by hand through the installed handler and reads its messages back
 * from the simulated 80 by 25 screen. SetUp makes the machine current before it touches the screen
 * or installs the handler, and TearDown clears that pointer before the station is destroyed. The
 * retried errors print one line apiece, so row n shows the nth message since the screen was
 * cleared.
 */
#include <gtest/gtest.h>

#include "core/program_state.h"
#include "core/critical_error.h"
#include "host/workstation.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::core {
namespace {

class CriticalErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::SetCurrentMachine(&station.machine());
    screen::SetTextWindow(1, 1, 80, 25);
    screen::ClearWindow();
    InstallCriticalErrorHandler();
    // The count is a global that outlives a test, so it starts from zero here.
    criticalErrorCount = 0;
  }
  void TearDown() override { pc::SetCurrentMachine(nullptr); }
  std::string Row(int row) {
    std::string text;
    for (int c = 1; c <= 80; ++c) text += static_cast<char>(screen::CellAt(c, row) & 0xFF);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is an empty
    // string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  pc::dos::CriticalAction Raise(const pc::dos::CriticalError& e) { return pc::dos::GetCriticalErrorHandler()(e); }

  pc::VirtualClock clock;
  host::Workstation station{clock, &clock};
};

TEST_F(CriticalErrorTest, RetriedEveryFiveSecondsWithItsDescription) {
  pc::dos::CriticalError write;
  write.code = 10;
  // 0x0100 | 0x0600 = 0x0700: bit 8 set means a write, and 3 in bits 9 and 10 is the area.
  write.flags = 0x0100 | (3 << 9);  // a disk write in the data area
  write.drive = 2;
  const pc::Micros start = clock.Now();
  EXPECT_EQ(Raise(write), pc::dos::CriticalAction::kRetry);
  EXPECT_GE(clock.Now() - start, 5 * pc::kSecond);
  EXPECT_EQ(Row(1), "Critical Err #1, WRITE ERR drive C: data area");
  EXPECT_EQ(Raise(write), pc::dos::CriticalAction::kRetry);
  EXPECT_EQ(Row(2), "Critical Err #2, WRITE ERR drive C: data area");

  pc::dos::CriticalError device;
  device.code = 2;
  device.flags = 0x8000;
  device.characterDevice = true;
  device.deviceName = "PRN     ";
  EXPECT_EQ(Raise(device), pc::dos::CriticalAction::kRetry);
  EXPECT_EQ(Row(3), "Critical Err #1, Device error: PRN") << "another error starts the count again";
}

TEST_F(CriticalErrorTest, TheFifteenthIdenticalErrorAbortsTheProgram) {
  pc::dos::CriticalError read;
  read.code = 11;
  read.flags = 1 << 9;  // a read of the FAT
  for (int i = 0; i < 14; ++i) EXPECT_EQ(Raise(read), pc::dos::CriticalAction::kRetry) << i;
  EXPECT_EQ(Row(14), "Critical Err #14, READ ERR drive A: FAT");
  // The abort answer makes DOS end the program; the handler has shown why.
  EXPECT_EQ(Raise(read), pc::dos::CriticalAction::kAbort);
  bool shown = false;
  for (int row = 1; row <= 25; ++row) shown = shown || Row(row) == "Program aborted!   User Abort";
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace zx::core

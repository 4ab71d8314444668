/*
 * Drives the running terminal from both ends: keys go in through Type and Press, host bytes
 * through line().Give, and the results are read from the screen and from line().TakeSent. TakeSent
 * also empties the record of sent bytes, so many tests call it once after Start to discard what
 * start-up sent. Settings go into ZX.CNF before Start, while flags such as halfDuplex or
 * newlineMode are set directly after it. Time is virtual, except where a real host process takes
 * part, and there the tests wait for a condition with RunUntil.
 */
#include "core/terminal_loop.h"
#include "core/zmodem_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <fstream>

#include "config/config_record.h"
#include "core/program_state.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "harness/program_harness.h"
#include "serial/modem_control.h"

namespace zx::core {
namespace {

using testing::HarnessOptions;
using testing::ProgramHarness;

void WriteConfig(const std::string& dir, const std::string& lines) {
  std::ofstream(dir + "/ZX.CNF", std::ios::binary) << lines;
}


TEST(TerminalLoop, TypedKeysGoToTheLineAndReceivedBytesToTheScreen) {
  ProgramHarness h;
  h.Start();
  EXPECT_NE(h.Row(1).find("ZOZ PULSE 15.50"), std::string::npos) << h.Screen();
  h.line().TakeSent();
  h.Type("atz\r");
  EXPECT_EQ(h.line().TakeSent(), "atz\r");
  h.line().Give("\r\nOK\r\n");
  h.RunFor(100 * pc::kMillisecond);
  EXPECT_TRUE(h.ScreenContains("OK")) << h.Screen();
}

TEST(TerminalLoop, ZmodemStartIsSeenOnceAndItsCanIsNotShown) {
  // Characters before the "r" do not prevent the match: every "r" restarts the buffer.
  terminal = TerminalLoopState{};
  int zmodemStarts = 0;
  // The literal is split because B, 0 and 0 are hex digits and would be read as part of the \x18
  // escape. The r before q starts a match that fails, the next r starts again, and rz, CR, two
  // stars and 0x18 complete it.
  for (char c : std::string_view("abrqrz\r**\x18" "B00")) zmodemStarts += ZmodemStartSeen(static_cast<std::uint8_t>(c));
  EXPECT_EQ(zmodemStarts, 1);
  // One star is missing, so the count must stay at 1.
  for (char c : std::string_view("rz\r*\x18")) zmodemStarts += ZmodemStartSeen(static_cast<std::uint8_t>(c));
  EXPECT_EQ(zmodemStarts, 1) << "not the whole start: nothing happens";

  // The start runs the Zmodem row's receive program (ZMRX of the program directory) once.
  ProgramHarness h;
  h.Start();
  const std::filesystem::path starts = std::filesystem::path(h.programDir()) / "starts.txt";
  {
    // The inner scope closes the script before it is made executable and run, so its text is
    // complete on disk by then.
    std::ofstream script(std::filesystem::path(h.programDir()) / "ZMRX");
    // The script appends its arguments, so a second start would leave a second line and fail the
    // comparison below.
    script << "#!/bin/sh\necho \"$@\" >> '" << starts.string() << "'\n";
  }
  ::chmod((std::filesystem::path(h.programDir()) / "ZMRX").c_str(), 0755);
  h.line().Give("abrqrz\r**\x18" "B00");
  // The receive program is a real host process, so the test waits for the file it writes as well
  // as for the text that follows the start.
  h.RunUntil([&] { return std::filesystem::exists(starts) && h.ScreenContains("B00"); }, 10 * pc::kSecond,
             10 * pc::kMillisecond, 10000);
  // The CR moves the cursor back to column 1, where the two stars overwrite "ab" of "abrqrz".
  EXPECT_TRUE(h.ScreenContains("**rqrz")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("B00")) << "what follows is shown again";
  EXPECT_FALSE(h.ScreenContains("\x18"));
  std::ifstream in(starts);
  const std::string started(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(started, "1 1200\n") << "once, with the port number and the rate";
}

TEST(TerminalLoop, EnterSendsCrLfInNewlineMode) {
  ProgramHarness h;
  h.Start();
  h.line().TakeSent();
  // The flag is set after Start, on the emulator state of the running program, and only changes
  // what Enter sends.
  emulation::state.newlineMode = true;  // as the host's ESC [ 20 h sets it
  h.Type("\r");
  EXPECT_EQ(h.line().TakeSent(), "\r\n");
  emulation::state.newlineMode = false;
  h.Type("\r");
  EXPECT_EQ(h.line().TakeSent(), "\r");
}

TEST(TerminalLoop, HalfDuplexEchoesWithAutoLinefeed) {
  ProgramHarness h;
  WriteConfig(h.programDir(), "LF=TRUE\r\n");
  h.Start();
  h.line().TakeSent();
  terminal.halfDuplex = true;
  h.Type("one\rtwo");
  // Address 40:51 in the BIOS data area holds the cursor row of page 0 counted from 0, while Row
  // counts from 1.
  const int row = h.machine().Peek8(0x40, 0x51) + 1;
  // The echoed CR also moves down a line, so "one" stands in the row above the cursor and is not
  // overwritten by "two".
  EXPECT_EQ(h.Row(row - 1).substr(0, 3), "one");
  EXPECT_EQ(h.Row(row).substr(0, 3), "two");
  // The added linefeed belongs to the screen only; the host gets the bare CR.
  EXPECT_EQ(h.line().TakeSent().substr(0, 7), "one\rtwo");
}

TEST(TerminalLoop, SwapBackspaceExchangesBsAndDel) {
  ProgramHarness h;
  WriteConfig(h.programDir(), "BS=TRUE\r\n");
  h.Start();
  h.line().TakeSent();
  h.Type("\b");
  EXPECT_EQ(h.line().TakeSent(), "\x7f");
  h.Press(pc::KeyStroke{pc::scan::kBackspace, false, false, true, false});  // Ctrl-Backspace types DEL
  // The exchange works both ways: the key that types DEL now sends BS.
  EXPECT_EQ(h.line().TakeSent(), "\b");
}

TEST(TerminalLoop, ChatLineGoesOutWholeAt254Characters) {
  ProgramHarness h;
  h.Start();
  terminal.splitScreen = true;
  EnterSplitScreen();
  h.line().TakeSent();
  h.Type("\b");  // Backspace on an empty line does nothing
  h.Type(std::string(253, 'x'));
  // The text is held in the chat line, so nothing reaches the host after 253 characters; row 18
  // shows the count.
  EXPECT_EQ(h.line().TakeSent(), "");
  EXPECT_EQ(h.Row(18).substr(70, 5), "[253]");
  h.Type("y");
  // 254 characters at 10 ms take 2.54 seconds, so 4 seconds are enough for the whole line.
  h.RunFor(4 * pc::kSecond);  // SendText paces the line at 10 ms a character
  EXPECT_EQ(h.line().TakeSent(), std::string(253, 'x') + "y");
  EXPECT_EQ(h.Row(18).substr(70, 5), "[  0]");
  h.Type("hi\r");
  h.RunFor(pc::kSecond);
  // Enter sends a short line at once, with its CR.
  EXPECT_EQ(h.line().TakeSent(), "hi\r");
}

TEST(TerminalLoop, TheScreenBlanksAfterSbMinutesAndAKeyBringsItBack) {
  ProgramHarness h;
  WriteConfig(h.programDir(), "SB=1\r\n");
  h.Start();
  h.line().Give("remote text");
  h.RunFor(100 * pc::kMillisecond);
  ASSERT_TRUE(h.ScreenContains("remote text"));
  // About 50 seconds without a key are still inside the one-minute limit; the 30 more below bring
  // it to about 80.
  h.RunFor(50 * pc::kSecond);
  EXPECT_TRUE(h.ScreenContains("remote text")) << "not yet";
  h.RunFor(30 * pc::kSecond);
  EXPECT_FALSE(h.ScreenContains("remote text")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains(":")) << "the clock wanders over the blank screen";
  h.line().TakeSent();
  h.Type("q");
  EXPECT_TRUE(h.ScreenContains("remote text")) << h.Screen();
  EXPECT_EQ(h.line().TakeSent(), "") << "the key that wakes the screen is not sent";
}


TEST(TerminalLoop, TheBlankersClockWalksRightUntilItReachesColumn80ThenStartsAgainAtColumn1) {
  ProgramHarness h;
  WriteConfig(h.programDir(), "SB=1\r\n");
  h.Start();
  // 70 seconds are past the one-minute limit, so only the blanker's clock is on the screen.
  h.RunFor(70 * pc::kSecond);
  // Where the clock text is: its first and last column on the screen.
  const auto span = [&h] {
    // The first row with any text is taken as the clock's, with columns counted from 1; a blank
    // screen gives 0 and 0.
    for (int row = 1; row <= 25; ++row) {
      const std::string text = h.Row(row);
      const auto first = text.find_first_not_of(' ');
      if (first != std::string::npos) return std::make_pair(static_cast<int>(first) + 1, static_cast<int>(text.find_last_not_of(' ')) + 1);
    }
    return std::make_pair(0, 0);
  };
  ASSERT_NE(span().first, 0) << h.Screen();
  int furthest = 0;
  bool restarted = false;
  int previous = span().first;
  // 90 steps of 10 seconds bound the walk to 15 minutes, so a clock that never starts again fails
  // the test and does not hang it.
  for (int step = 0; step < 90 && !restarted; ++step) {
    h.RunFor(10 * pc::kSecond);
    const auto [first, last] = span();
    furthest = std::max(furthest, last);
    // The text only moves right during a walk, so a smaller first column means that it has started
    // again.
    restarted = first < previous;
    if (restarted) {
      EXPECT_EQ(first, 1);
    }
    previous = first;
  }
  EXPECT_TRUE(restarted);
  EXPECT_EQ(furthest, 80) << "the text's last character reaches the last column before it starts again";
  h.Type("q");  // wakes the screen, so the program can end
}
TEST(TerminalLoop, CarrierLossClosesTheCallAndBeepsUnlessCarrierIsForced) {
  // With FC=TRUE the loss of carrier must change nothing: the call stays open and no tone sounds.
  // Without it the call closes and there is a beep, so both expectations equal forced.
  for (const bool forced : {false, true}) {
    ProgramHarness h;
    if (forced) WriteConfig(h.programDir(), "FC=TRUE\r\n");
    h.line().status.dcd = true;
    h.Start();
    serial::call.online = true;
    // Tones from start-up are removed, so any tone found below comes from the loss of carrier.
    h.machine().speaker().ClearTones();
    h.line().status.dcd = false;
    h.RunFor(2 * pc::kSecond);
    EXPECT_EQ(serial::call.online, forced) << "forced=" << forced;
    EXPECT_EQ(h.machine().speaker().tones().empty(), forced) << "forced=" << forced;
    serial::call.online = false;
  }
}

TEST(TerminalLoop, AltXAsksAndYLeavesWithCodeZeroDroppingDtr) {
  ProgramHarness h;
  h.Start();
  // DTR has to be up first, or finding it down after the exit would prove nothing.
  ASSERT_TRUE(h.line().control.dtr);
  h.PressAlt('x');
  h.RunFor(pc::kSecond);
  EXPECT_TRUE(h.ScreenContains("Exit Program?")) << h.Screen();
  // Any state left by the declined question would show in the second Alt-X, which has to ask again
  // and accept y.
  h.Type("n");
  EXPECT_FALSE(h.ScreenContains("Exit Program?"));
  EXPECT_FALSE(h.finished());
  h.PressAlt('x');
  h.Type("y");
  h.RunFor(5 * pc::kSecond);
  ASSERT_TRUE(h.finished());
  EXPECT_EQ(h.exitCode(), 0);
  EXPECT_FALSE(h.line().control.dtr);
  EXPECT_FALSE(h.line().control.rts);
}

TEST(TerminalLoop, TheDOptionKeepsDtrUpAtExit) {
  HarnessOptions options;
  options.args = {"/D"};
  ProgramHarness h(options);
  h.Start();
  h.PressAlt('x');
  h.Type("y");
  h.RunFor(5 * pc::kSecond);
  ASSERT_TRUE(h.finished());
  // The same exit as in the test before, but with /D both DTR and RTS must stay raised.
  EXPECT_TRUE(h.line().control.dtr);
  EXPECT_TRUE(h.line().control.rts);
}

TEST(TerminalLoop, AProgramOnTheLineEchoesWhatIsTyped) {
  HarnessOptions options;
  // The line is connected to a real cat process, which sends back what it reads.
  options.com1 = "exec:cat";
  ProgramHarness h(options);
  h.Start();
  h.Type("hello");
  EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("hello"); })) << h.Screen();
}

TEST(TerminalLoop, ALineDeviceThatCannotRunIsReportedAndThePortIsEmpty) {
  HarnessOptions options;
  options.com1 = "exec:/nonexistent/program";
  ProgramHarness h(options);
  h.Start();
  // In plain words: the terminal's notice, or the shell's own message on the line (which of the two
  // arrives first depends on how fast the host runs the shell).
  EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("/nonexistent/program") && h.ScreenContains("not found"); }))
      << h.Screen();
  // Typing to the line whose program failed must not end the terminal.
  h.Type("x");
  h.RunFor(pc::kSecond);
  EXPECT_FALSE(h.finished());
}

}  // namespace
}  // namespace zx::core

namespace zx::core {
namespace {

TEST(TerminalLoop, TheScrollingRegionStillScrollsAloneAfterAWindowClosed) {
  ProgramHarness h;
  WriteConfig(h.programDir(), "VT=VT100\r\n");
  h.Start();
  // TOP is put in row 1, outside the region of rows 5 to 20, and the cursor goes to the region's
  // last row.
  h.line().Give("\x1b[1;1HTOP\x1b[5;20r\x1b[20;1H");
  h.RunFor(100 * pc::kMillisecond);
  h.PressAlt('j');  // a window over the terminal, closed again
  h.Type(" ");
  // All six linefeeds come at row 20, so each must scroll rows 5 to 20 only. Had the window's
  // closing reset the region to 24 rows, four would move the cursor to row 24 and the other two
  // would scroll TOP off the screen.
  h.line().Give("\nX\n\n\n\n\n");
  h.RunFor(100 * pc::kMillisecond);
  EXPECT_EQ(h.Row(1).substr(0, 3), "TOP") << h.Screen();
  EXPECT_EQ(h.machine().Peek8(0x40, 0x51) + 1, 20) << "the cursor stays at the region's bottom";
}

}  // namespace
}  // namespace zx::core

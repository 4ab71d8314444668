/*
 * Presses the terminal's command keys in the running program and checks what reaches the line, the
 * screen and the serial port. The fixture starts the program and throws away what start-up sent,
 * so Sent returns just the bytes that a test's own keys caused. Modes such as doorwayMode,
 * scriptRunning and the emulation are globals that the tests read, and in places set, directly. A
 * test that needs its own ZX.CNF makes its own harness, because the file has to exist before
 * Start.
 */
#include "core/command_keys.h"

#include <gtest/gtest.h>

#include <fstream>

#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "serial/uart_driver.h"
#include "harness/program_harness.h"

namespace zx::core {
namespace {

using testing::ProgramHarness;

pc::KeyStroke Grey(std::uint8_t scan, bool ctrl = false) { return pc::KeyStroke{scan, true, false, ctrl, false}; }
pc::KeyStroke Key(std::uint8_t scan) { return pc::KeyStroke{scan, false, false, false, false}; }

class CommandKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.Start();
    h.line().TakeSent();
  }
  std::string Sent() {
    // That is room for 20 characters; the longest answer expected below has 10.
    h.RunFor(200 * pc::kMillisecond);  // SendText paces at 10 ms a character
    return h.line().TakeSent();
  }
  ProgramHarness h;
};

TEST_F(CommandKeysTest, DoorwayModeSendsExtendedKeysAndCtrlDownLeavesIt) {
  h.Press(Grey(pc::scan::kDown, true));  // Ctrl-Down
  ASSERT_TRUE(doorwayMode);
  EXPECT_EQ(emulation::TerminalRows(), 25) << "all 25 rows belong to the terminal";
  EXPECT_EQ(emulation::Mode(), emulation::kVt100);
  h.Press(Key(pc::scan::kF1));
  // An extended key goes out as a NUL and its scan code: F1 is 0x3B, which is ';', and Alt-X is
  // 0x2D, which is '-'. The length 2 keeps the leading NUL from ending the string.
  EXPECT_EQ(Sent(), std::string("\0;", 2));
  h.PressAlt('x');
  EXPECT_EQ(Sent(), std::string("\0-", 2)) << "even Alt-X goes to the line";
  h.Press(Grey(pc::scan::kDown, true));
  EXPECT_FALSE(doorwayMode);
  EXPECT_EQ(emulation::TerminalRows(), 24);
  EXPECT_EQ(emulation::Mode(), emulation::kAnsi);
  EXPECT_NE(h.Row(25).find("Alt-H=Help"), std::string::npos) << "the status line is back";
}

TEST_F(CommandKeysTest, CursorAndKeypadKeysFollowTheEmulation) {
  h.Press(Grey(pc::scan::kUp));
  EXPECT_EQ(Sent(), "\x1b[A");
  emulation::state.cursorKeyMode = true;  // the host's ESC [ ? 1 h with keypad mode
  h.Press(Grey(pc::scan::kUp));
  EXPECT_EQ(Sent(), "\x1bOA");
  emulation::state.cursorKeyMode = false;
  h.Press(Grey(pc::scan::kPgDn));
  h.RunFor(2 * pc::kSecond);
  EXPECT_EQ(Sent(), "") << "in ANSI PgDn starts a download";
  EXPECT_TRUE(h.ScreenContains("Bytes Available:")) << h.Screen();
  h.Type("\x1b");
  h.RunFor(2 * pc::kSecond);
  EXPECT_FALSE(h.ScreenContains("Receive")) << h.Screen();
  // The same PgDn key that opened the download window in ANSI is sent to the host as a keypad
  // sequence in VT100.
  emulation::SetMode(emulation::kVt100);
  h.Press(Grey(pc::scan::kPgDn));
  EXPECT_EQ(Sent(), "\x1bOq");
  h.Press(Grey(pc::scan::kPgUp));
  EXPECT_EQ(Sent(), "\x1bOr");
  emulation::SetMode(emulation::kAnsi);
  h.Press(Grey(pc::scan::kHome));
  h.Press(Grey(pc::scan::kEnd));
  h.Press(Grey(pc::scan::kIns));
  h.Press(Grey(pc::scan::kDel));
  // In order: Home is ESC [ H, End is ESC O R, Ins is ESC O n and Del is the single byte 7F.
  EXPECT_EQ(Sent(), "\x1b[H\x1bOR\x1bOn\x7f");
  h.Press(pc::KeyStroke{pc::scan::kTab, false, true, false, false});
  EXPECT_EQ(Sent(), "\x1bOx");
}

TEST_F(CommandKeysTest, AltXWhileAScriptRunsEndsWithoutAsking) {
  scriptRunning = true;
  h.PressAlt('x');
  h.RunFor(3 * pc::kSecond);
  EXPECT_TRUE(h.finished());
  EXPECT_EQ(h.exitCode(), 0);
  // A global that outlives the harness: left set, it would change what Alt-X does in later tests.
  scriptRunning = false;
}

TEST_F(CommandKeysTest, ModeTogglesShowOnTheStatusLine) {
  h.PressAlt('e');  // half duplex
  h.PressAlt('9');  // quiet
  h.RunFor(pc::kSecond);
  // Row strings count from 0, so these are columns 52 to 54 for the duplex mode and column 56 for
  // the quiet mark.
  EXPECT_EQ(h.Row(25).substr(51, 3), "HDX");
  EXPECT_EQ(h.Row(25).substr(55, 1), "Q");
  h.PressAlt('e');
  h.PressAlt('9');
  h.RunFor(pc::kSecond);
  EXPECT_EQ(h.Row(25).substr(51, 3), "   ");
}

TEST_F(CommandKeysTest, InfoScreenShowsTheSpeedIndexAndWaitsForAKey) {
  h.PressAlt('j');
  EXPECT_TRUE(h.ScreenContains("ZOZ PULSE 15.50")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("Speed Index:"));
  EXPECT_TRUE(h.ScreenContains("Strike any key..."));
  h.Type(" ");
  EXPECT_FALSE(h.ScreenContains("Strike any key..."));
}

TEST_F(CommandKeysTest, BreakHoldsTheLineForBlMilliseconds) {
  h.PressAlt('b');
  // Checked before any time is run: the break is still on when PressAlt returns, and the second
  // run below is enough for it to end.
  EXPECT_TRUE(h.line().settings.breakOn);
  EXPECT_TRUE(h.ScreenContains("Break"));
  h.RunFor(pc::kSecond);
  EXPECT_FALSE(h.line().settings.breakOn);
  EXPECT_FALSE(h.ScreenContains("Break"));
}

}  // namespace
}  // namespace zx::core

namespace zx::core {
namespace {

pc::KeyStroke EscKey() { return pc::KeyStroke{pc::scan::kEsc, false, false, false, false}; }

TEST_F(CommandKeysTest, ChangeParametersWithEscAtTheBaudPromptKeepsThePortAnswerAndReopens) {
  h.PressAlt('s');
  EXPECT_TRUE(h.ScreenContains("Change Parameters")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("Current Setting: COM1 1200 N 8 1")) << h.Screen();
  h.Type("2\r");  // this machine has no UART at COM2's address
  EXPECT_TRUE(h.ScreenContains("Baud: 300,1200,2400,4800,9600,19k,38k,115k")) << h.Screen();
  h.Press(EscKey());
  EXPECT_TRUE(h.ScreenContains("COM Port 2 is inoperative.")) << "opened again, on the port answered: " << h.Screen();
  h.RunFor(6 * pc::kSecond);
  EXPECT_FALSE(h.ScreenContains("Change Parameters")) << "no more prompts after Esc";
  // Esc at the speed prompt drops the questions still to come but not the port already answered;
  // the speed stays at 1200.
  EXPECT_EQ(serial::portSettings.comPort, 2);
  EXPECT_EQ(serial::port.portRate, 1200u);
  EXPECT_EQ(serial::UartType(), serial::UartKind::kInoperative);
}

TEST(ChangeParameters, NineteenMeans19200ClampedToTheMaximum) {
  ProgramHarness h;
  // The temporary stream closes the file at the end of this statement, before Start.
  std::ofstream(h.programDir() + "/ZX.CNF", std::ios::binary) << "MB=9600\r\n";
  h.Start();
  h.PressAlt('s');
  // The empty first answer keeps the port. 19 is read as 19200, and MB=9600 then limits it to
  // 9600.
  h.Type("\r19\rE\r7\r2\r");
  h.RunFor(2 * pc::kSecond);
  EXPECT_EQ(serial::port.portRate, 9600u);
  // The driver's own record is checked above and the simulated line here, so the rate must also
  // have reached the UART.
  EXPECT_EQ(h.line().settings.bitsPerSecond, 9600u);
  EXPECT_EQ(h.line().settings.parity, pc::Parity::kEven);
  EXPECT_EQ(h.line().settings.dataBits, 7);
  EXPECT_EQ(h.line().settings.stopBits, 2);
}

TEST_F(CommandKeysTest, HelpShowsTheCommandsAndRunsTheOneChosen) {
  h.PressAlt('h');
  EXPECT_TRUE(h.ScreenContains("Help")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("Alt-X  Exit"));
  EXPECT_TRUE(h.ScreenContains("Select a command or [Esc] to clear screen"));
  // A command key works inside Help without closing it, so the next key closes the information
  // window and Help is there again. It takes Esc to leave Help and clear helpActive.
  h.PressAlt('j');  // chosen from Help: the information window opens over it
  EXPECT_TRUE(h.ScreenContains("Strike any key...")) << h.Screen();
  h.Type(" ");
  EXPECT_TRUE(h.ScreenContains("Alt-X  Exit")) << "back in Help";
  h.Press(EscKey());
  EXPECT_FALSE(h.ScreenContains("Alt-X  Exit")) << h.Screen();
  EXPECT_FALSE(helpActive);
}

}  // namespace
}  // namespace zx::core

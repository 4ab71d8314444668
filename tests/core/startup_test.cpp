/*
 * Runs the program's start-up in a simulated PC and checks the settings, the screen and the call
 * state it leaves. The order matters: the harness constructor supplies the program directory and
 * the machine, the test then prepares ZX.CNF, memory or the line, and only then does Start run the
 * program. Time passed to Start and RunFor is virtual. Settings and call state are read straight
 * from the program's globals.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness/program_harness.h"
#include "config/config_record.h"
#include "pc/bios.h"
#include "serial/modem_control.h"

namespace zx::core {
namespace {

using testing::HarnessOptions;
using testing::ProgramHarness;

TEST(Startup, AFirstRunWritesTheSettingsFromTheDefaults) {
  ProgramHarness h;
  h.Start();
  std::ifstream in(h.programDir() + "/ZX.CNF", std::ios::binary);
  std::string first;
  std::getline(in, first);
  // getline removes only the LF, so the CR left at the end shows that the file has DOS line ends.
  EXPECT_EQ(first, "CM=1\r");
}

TEST(Startup, AnUnsupportedVideoModeBecomesMode3) {
  ProgramHarness h;
  // The mode byte in the BIOS data area is changed before Start, so that start-up finds mode 2
  // there.
  h.machine().Poke8(pc::bios::kDataSegment, pc::bios::bda::kVideoMode, 2);
  h.Start();
  EXPECT_EQ(h.machine().Peek8(pc::bios::kDataSegment, pc::bios::bda::kVideoMode), 3);
  EXPECT_TRUE(h.ScreenContains("ZOZ PULSE 15.50"));
}

TEST(Startup, ASettingsLineBeginningWithCtrlZIsEmptyAndTheLinesAfterItAreRead) {
  ProgramHarness h;
  // Editors of DOS days end a file with Ctrl-Z; settings appended after it still count.
  std::ofstream(h.programDir() + "/ZX.CNF", std::ios::binary) << "SB=3\r\n\x1a\r\nTL=777\r\n\x1aXX\r\nBL=99\r\n\x1a";
  h.Start();
  EXPECT_EQ(config::settings.SB, 3);
  EXPECT_EQ(config::settings.TL, 777);
  // The XX after the second Ctrl-Z is dropped with its line, yet BL on the next line is read; the
  // last Ctrl-Z has no line end at all.
  EXPECT_EQ(config::settings.BL, 99);
}

// Row 25 as it reads while no call is counted: the caption, and no CD.
void ExpectOffLine(ProgramHarness& h) {
  EXPECT_FALSE(serial::call.online) << h.Row(25);
  EXPECT_NE(h.Row(25).find("OFF LINE"), std::string::npos) << h.Row(25);
  EXPECT_EQ(h.Row(25).find(" CD "), std::string::npos) << h.Row(25);
}

TEST(Startup, APortWithNoUartNeverReadsAsCarrier) {
  HarnessOptions options;
  // On a PC, reading a port address with no device behind it often gives all ones, which taken as
  // modem status would look like carrier.
  options.com1 = "none";
  ProgramHarness h(options);
  h.Start();
  h.RunFor(20 * pc::kSecond);
  EXPECT_TRUE(h.ScreenContains("Inoperative")) << h.Screen();
  ExpectOffLine(h);
}

TEST(Startup, NoCarrierIsSeenBeforeThePortIsOpened) {
  // The ZXPATH error waits for a key before the port is opened; the carrier is not looked at there.
  HarnessOptions options;
  options.zxpath = "C:\\NO\\SUCH\\DIR";
  ProgramHarness h(options);
  h.line().status.dcd = true;  // would be a call once the port is open
  h.Start(3 * pc::kSecond);
  ASSERT_TRUE(h.ScreenContains("ZXPATH=C:\\NO\\SUCH\\DIR is invalid.")) << h.Screen();
  // The program is still waiting for a key here, so the raised carrier must not have been counted
  // as a call.
  EXPECT_FALSE(serial::call.online);
  h.Type(" ");
  h.RunFor(6 * pc::kSecond);
  EXPECT_TRUE(serial::call.online) << "carrier on the open port is a call: " << h.Row(25);
}

TEST(Startup, ModemCommandsForADeadPortOrALineThatTakesNothingDoNotHangTheStart) {
  struct Case {
    const char* what;
    const char* com1;
    const char* settings;
  };
  const Case cases[] = {
      {"nothing at COM3", "scripted", "CM=3\r\nDA=7\r\nPA=3\r\nP6=ATX\r\n"},
      {"nothing at COM3, 8N1", "scripted", "CM=3\r\nP3=ATX\r\nS5=AT2400\r\nBA=2400\r\n"},
      {"no UART at COM1", "none", "P3=ATX\r\n"},
      {"carrier up, nothing taken", "scripted", "P3=AT&F&C0|\r\n"},
  };
  for (const Case& c : cases) {
    HarnessOptions options;
    options.com1 = c.com1;
    ProgramHarness h(options);
    std::ofstream(h.programDir() + "/ZX.CNF", std::ios::binary) << c.settings;
    h.line().status.dcd = true;
    // Carrier is up but no byte is ever taken, so a send that waited without a limit would use up
    // the 20 seconds given to Start.
    h.line().acceptsBytes = false;
    h.Start(20 * pc::kSecond);
    EXPECT_TRUE(h.ScreenContains("ZOZ PULSE 15.50")) << c.what << "\n" << h.Screen();
    // A modem message still on the screen would mean that start-up is stuck in its commands.
    EXPECT_FALSE(h.ScreenContains("Initializing")) << c.what;
    h.line().acceptsBytes = true;
  }
}

}  // namespace
}  // namespace zx::core

/*
 * Compares row 25 of the screen, character by character, with the status line expected for a given
 * program state. The tests change globals such as terminal, quiet and checksumToggle or the
 * carrier of the simulated line, then let virtual time run so that the terminal loop can redraw.
 * Row strings count from 0 while screen columns count from 1, so index 45 is column 46. The later
 * tests check when the row must not be touched: with 25 terminal rows, and while it is frozen.
 */
#include "core/status_line.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/command_keys.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "harness/program_harness.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::core {
namespace {

using testing::HarnessOptions;
using testing::ProgramHarness;

// 0xB3 is the vertical line of the PC character set, drawn between the fields.
const std::string kBar = "\xb3";

// Row 25 from column 46 on, as the flags say.
std::string Flags(const std::string& emulation, bool hdx, bool q, bool pr, bool cd, const std::string& chk,
                  const std::string& rate, const std::string& time) {
  // A flag that is off leaves blanks of the same width, so the fields never move. With a
  // 2-character emulation, a 3-character chk and 5 characters each for rate and time, the text is
  // 34 long and fills indexes 45 to 78. CD then falls at index 60, the rate at 67 and the time at
  // 74, which the tests below rely on.
  return std::string("  ") + kBar + emulation + kBar + (hdx ? "HDX" : "   ") + kBar + (q ? "Q" : " ") + kBar +
         (pr ? "PR" : "  ") + kBar + (cd ? "CD" : "  ") + kBar + chk + kBar + rate + kBar + " " + time;
}

class StatusLineTest : public ::testing::Test {
 protected:
  void Start(HarnessOptions options = {}) {
    h = std::make_unique<ProgramHarness>(options);
    h->Start();
  }
  std::string Row25() { return h->Row(25); }
  std::unique_ptr<ProgramHarness> h;
};

TEST_F(StatusLineTest, OfflineLayout) {
  Start();
  // 17 blanks, a bar, 12 characters of help, a bar, 13 of caption and a bar make 45, just where
  // Flags takes over.
  const std::string base = std::string(17, ' ') + kBar + " Alt-H=Help " + kBar + " OFF LINE    " + kBar;
  EXPECT_EQ(Row25().substr(0, 45), base);
  EXPECT_EQ(Row25().substr(45, 34), Flags("  ", false, false, false, false, "   ", " 1200", "12:00"));
  EXPECT_EQ(Row25()[79], ' ');
}

TEST_F(StatusLineTest, CableModeAndEachFlagField) {
  HarnessOptions options;
  options.args = {"/C"};
  Start(options);
  EXPECT_EQ(Row25().substr(30, 15), kBar + " CABLE MODE  " + kBar);
  terminal.halfDuplex = true;
  quiet = true;
  terminal.logPrinter = true;
  checksumToggle = true;
  emulation::SetMode(emulation::kVt100);
  h->line().status.dcd = true;
  h->RunFor(2 * pc::kSecond);
  EXPECT_EQ(Row25().substr(45, 34), Flags("VT", true, true, true, true, "Chk", " 1200", "12:00")) << Row25();
  // Chk and SCR share one field, so the first is switched off before the script flag is tried.
  checksumToggle = false;
  scriptRunning = true;
  emulation::SetMode(emulation::kVt52);
  // The carrier does not change this time, so the redraw is asked for explicitly.
  RequestStatusRedraw();
  h->RunFor(pc::kSecond);
  EXPECT_EQ(Row25().substr(45, 34), Flags("52", true, true, true, true, "SCR", " 1200", "12:00")) << Row25();
  // These globals outlive the harness and would show up in the next test.
  scriptRunning = false;
  quiet = false;
}

TEST_F(StatusLineTest, OnLineAfterFiveMinutesAnd115k) {
  HarnessOptions options;
  h = std::make_unique<ProgramHarness>(options);
  // The harness is built here and not through the fixture's Start, because ZX.CNF has to be
  // written before the program runs.
  std::ofstream(h->programDir() + "/ZX.CNF", std::ios::binary) << "BA=115200\r\nMB=115200\r\n";
  h->Start();
  h->line().status.dcd = true;
  serial::OnConnect("Some BBS", "ATDT1");
  // The extra second carries both the call timer and the clock past the five-minute mark.
  h->RunFor(5 * 60 * pc::kSecond + pc::kSecond);
  EXPECT_EQ(Row25().substr(1, 37), std::string("Some BBS") + std::string(29, ' '));
  EXPECT_EQ(Row25().substr(38, 7), kBar + " 0:05" + kBar) << Row25();
  // 115200 has six digits and the field holds five characters, so the rate is shortened.
  EXPECT_EQ(Row25().substr(67, 5), "115k ") << Row25();
  EXPECT_EQ(Row25().substr(74, 5), "12:05") << Row25();
  serial::call.online = false;
}

TEST_F(StatusLineTest, NothingIsWrittenToRow25With25TerminalRows) {
  Start();
  h->Press(pc::KeyStroke{0x47, true, false, true, false});  // Ctrl-Home
  EXPECT_EQ(emulation::TerminalRows(), 25);
  EXPECT_EQ(Row25(), std::string(80, ' '));
  h->line().status.dcd = true;  // a carrier change would redraw the line
  terminal.halfDuplex = true;
  RequestStatusRedraw();
  h->RunFor(2 * pc::kSecond);
  EXPECT_EQ(Row25(), std::string(80, ' '));
  // Direct calls to the drawing functions must leave the row alone too, not just the redraws of
  // the loop.
  DrawStatusBase();
  DrawCaptureField();
  EXPECT_EQ(Row25(), std::string(80, ' '));
  h->Press(pc::KeyStroke{0x47, true, false, true, false});
  EXPECT_EQ(emulation::TerminalRows(), 24);
  EXPECT_EQ(Row25().substr(60, 3), "CD" + kBar) << "drawn again, with what changed meanwhile";
}

TEST_F(StatusLineTest, AFrozenLineKeepsItsContentsAcrossACarrierChange) {
  Start();
  const std::string before = Row25();
  // Alt-; is a toggle: this press freezes the line and the second one releases it.
  h->PressAlt(';');
  h->line().status.dcd = true;
  h->RunFor(2 * pc::kSecond);
  EXPECT_EQ(Row25(), before);
  h->PressAlt(';');
  h->RunFor(pc::kSecond);
  // The carrier change made during the freeze is not lost; it appears once the line is released.
  EXPECT_EQ(Row25().substr(60, 3), "CD" + kBar);
}

}  // namespace
}  // namespace zx::core

// NormalizeSettings and the values derived from the record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_record.h"
#include "config/normalize_settings.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "serial/uart_driver.h"

namespace zx::config {
namespace {

struct EmulationCase {
  const char* vt;
  const char* stored;
  int mode;
};

class EmulationFromVt : public ::testing::TestWithParam<EmulationCase> {};

TEST_P(EmulationFromVt, TrimsUpperCasesAndPicksTheMode) {
  ConfigRecord cfg;
  DerivedSettings derived;
  // No case expects 9, so a call that left the mode untouched would fail.
  derived.emulationMode = 9;
  cfg.VT = GetParam().vt;
  RecomputeEmulationMode(cfg, derived);
  EXPECT_EQ(cfg.VT, GetParam().stored);
  EXPECT_EQ(derived.emulationMode, GetParam().mode);
}

// Words such as TRUE, T and ON select mode 1, as does the number 100; 52 selects mode 2, and
// everything else here gives 0. The number may follow VT, carry a plus sign or have text behind
// it, so "52x" is still 52, but VT10 is not taken for VT100.
INSTANTIATE_TEST_SUITE_P(Values, EmulationFromVt,
                         ::testing::Values(EmulationCase{"FALSE", "FALSE", 0}, EmulationCase{"", "", 0},
                                           EmulationCase{"ansi", "ANSI", 0}, EmulationCase{"true", "TRUE", 1},
                                           EmulationCase{"T", "T", 1}, EmulationCase{" on ", "ON", 1},
                                           EmulationCase{"vt100", "VT100", 1}, EmulationCase{"100", "100", 1},
                                           EmulationCase{"VT10", "VT10", 0}, EmulationCase{"vt52", "VT52", 2},
                                           EmulationCase{" 52 ", "52", 2}, EmulationCase{"52x", "52X", 2},
                                           EmulationCase{"+100", "+100", 1}));

TEST(NormalizeSettings, DerivedFlagsFollowTheFirstLetter) {
  struct Case {
    const char *lf, *sr, *aw, *bs, *so;
    bool autoLinefeed, stripHighBit, autoWrap, swapBackspace, directVideo;
  };
  // Blanks are trimmed and case is ignored before the first letter is judged. Most flags need a T,
  // so YES and x count as off. Auto wrap works the other way round: only an F turns it off, and x
  // or an empty text leaves it on. Direct video is on only when SO begins with F, so MIXED and
  // TRUE both leave it off.
  const Case cases[] = {
      {"FALSE", "FALSE", "TRUE", "FALSE", "MIXED", false, false, true, false, false},
      {" true", "t", "false ", "True", "false", true, true, false, true, true},
      {"x", "YES", "x", "y", "TRUE", false, false, true, false, false},
      {"", "", "", "", "", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    ConfigRecord cfg;
    DerivedSettings derived;
    cfg.LF = c.lf;
    cfg.SR = c.sr;
    cfg.AW = c.aw;
    cfg.BS = c.bs;
    cfg.SO = c.so;
    NormalizeSettings(cfg, derived, false);
    SCOPED_TRACE(std::string(c.lf) + "/" + c.sr + "/" + c.aw + "/" + c.bs + "/" + c.so);
    EXPECT_EQ(derived.autoLinefeed, c.autoLinefeed);
    EXPECT_EQ(derived.stripHighBit, c.stripHighBit);
    EXPECT_EQ(derived.autoWrap, c.autoWrap);
    EXPECT_EQ(derived.swapBackspace, c.swapBackspace);
    EXPECT_EQ(derived.directVideo, c.directVideo);
  }
}

TEST(NormalizeSettings, FlagsAndTextsAreTrimmedAndUpperCasedButModemCommandsKeepCase) {
  ConfigRecord cfg;
  DerivedSettings derived;
  cfg.CS = " true ";
  cfg.FD = "yes";
  cfg.EL = " crlf";
  cfg.DM = "slow ";
  // The modem command texts differ among themselves: PR and MI lose their outer blanks, while AS,
  // like EQ, is left exactly as given, since its blanks may be meant for the line.
  cfg.PR = "  atdt ";
  cfg.MI = " AT&f | ";
  cfg.AS = " ata| ";
  cfg.EQ = " kept as is ";
  NormalizeSettings(cfg, derived, false);
  EXPECT_EQ(cfg.CS, "TRUE");
  EXPECT_EQ(cfg.FD, "YES");
  EXPECT_EQ(cfg.EL, "CRLF");
  EXPECT_EQ(cfg.DM, "SLOW");
  EXPECT_EQ(cfg.PR, "atdt");
  EXPECT_EQ(cfg.MI, "AT&f |");
  EXPECT_EQ(cfg.AS, " ata| ");
  EXPECT_EQ(cfg.EQ, " kept as is ");
}

TEST(NormalizeSettings, PortNumber) {
  struct Case {
    std::int16_t cm;
    bool pcjr;
    std::int16_t expected;
  };
  // A port outside 1 to 4 falls back to 1 and is not clamped to the nearest, so 5 gives 1. On a
  // PCjr the range ends at 2, so 3 and 4 give 1 as well.
  for (const Case& c : {Case{0, false, 1}, Case{1, false, 1}, Case{4, false, 4}, Case{5, false, 1},
                        Case{-3, false, 1}, Case{2, true, 2}, Case{3, true, 1}, Case{4, true, 1}}) {
    ConfigRecord cfg;
    DerivedSettings derived;
    cfg.CM = c.cm;
    NormalizeSettings(cfg, derived, c.pcjr);
    EXPECT_EQ(cfg.CM, c.expected) << c.cm << (c.pcjr ? " on a PCjr" : "");
  }
}

TEST(NormalizeSettings, AcceptedSpeeds) {
  for (std::int32_t s : {300, 1200, 2400, 4800, 9600, 19200, 38400, 115200}) EXPECT_EQ(AcceptedSpeed(s), s);
  // The short forms 19, 38 and 115 stand for the full speeds.
  EXPECT_EQ(AcceptedSpeed(19), 19200);
  EXPECT_EQ(AcceptedSpeed(38), 38400);
  EXPECT_EQ(AcceptedSpeed(115), 115200);
  // Zero means not accepted, and that holds for real line speeds such as 14400 and 57600 too.
  for (std::int32_t s : {0, -1200, 110, 600, 14400, 57600, 230400}) EXPECT_EQ(AcceptedSpeed(s), 0) << s;
}

TEST(NormalizeSettings, BlankTimeoutInHundredths) {
  // SB counts minutes, at 6000 hundredths each: 5 gives 30000. The largest value gives 196602000,
  // which needs the 32-bit result, and a negative one gives 0.
  for (const auto& [sb, expected] : {std::pair<std::int16_t, std::int32_t>{0, 0}, {5, 30000}, {32767, 196602000}, {-5, 0}, {-32768, 0}}) {
    ConfigRecord cfg;
    DerivedSettings derived;
    cfg.SB = sb;
    NormalizeSettings(cfg, derived, false);
    EXPECT_EQ(derived.blankTimeout, expected) << sb;
  }
}

TEST(NormalizeSettings, DataFormatIndexStaysInsideTheTable) {
  struct Case {
    std::int16_t da, pa;
    int index;
  };
  // The index is 0 for 7 data bits and 4 for any other value, plus the parity when it lies in 0 to
  // 3 and nothing otherwise. So 9 with 3 is 4 + 3 = 7, and 7 with parity 4 is 0.
  for (const Case& c : {Case{7, 0, 0}, Case{7, 1, 1}, Case{7, 3, 3}, Case{8, 0, 4}, Case{8, 2, 6}, Case{8, 3, 7},
                        Case{9, 3, 7}, Case{-1, 1, 5}, Case{7, 4, 0}, Case{8, -2, 4}}) {
    ConfigRecord cfg;
    cfg.DA = c.da;
    cfg.PA = c.pa;
    EXPECT_EQ(DataFormatIndex(cfg), c.index) << c.da << "-" << c.pa;
  }
}

TEST(NormalizeSettings, RestartsWhatFollowsTheSettingsAndCleansEveryProtocolRow) {
  // The hold, the scroll region and the origin mode are set to values that normalising must undo,
  // since a fresh state would pass without any work being done.
  serial::port.ctsHold = 1;
  emulation::SetRegion(5, 10);
  emulation::SetOriginMode(true);
  ConfigRecord cfg;
  // A menu character that is not accepted blanks the whole row, not just this field. The row with
  // '7' is kept: its flags and BAT name are upper-cased and its display name keeps its case.
  cfg.ExternalProtocolTable[2].menuChar = '?';
  cfg.ExternalProtocolTable[7] = ProtocolRow{'7', 'y', 'y', 'n', "s7", "Seven"};
  DerivedSettings derived;
  NormalizeSettings(cfg, derived, false);
  EXPECT_EQ(serial::port.ctsHold, 0) << "the transmitter no longer waits for CTS";
  EXPECT_EQ(emulation::RegionTop(), 1);
  EXPECT_EQ(emulation::RegionBottom(), emulation::TerminalRows());
  EXPECT_FALSE(emulation::state.originMode);
  EXPECT_EQ(cfg.ExternalProtocolTable[2], (ProtocolRow{' ', ' ', ' ', ' ', "  ", ""}));
  EXPECT_EQ(cfg.ExternalProtocolTable[7], (ProtocolRow{'7', 'Y', 'Y', 'N', "S7", "Seven"}));
}

TEST(NormalizeSettings, RunningTwiceChangesNothingMore) {
  ConfigRecord cfg;
  // Each of these values needs correcting, so the first pass has real work to do and the second
  // can be checked to find none left.
  cfg.DP = " c:\\comm\\ ";
  cfg.BA = 19;
  cfg.MB = 600;
  cfg.CL = -5;
  cfg.ExternalProtocolTable[9] = ProtocolRow{'q', 'x', 'Y', 'y', "a", "na me"};
  DerivedSettings derived;
  NormalizeSettings(cfg, derived, false);
  // Both copies must be taken between the two passes, as NormalizeSettings changes its arguments
  // in place.
  const ConfigRecord once = cfg;
  const DerivedSettings derivedOnce = derived;
  NormalizeSettings(cfg, derived, false);
  EXPECT_EQ(cfg, once);
  EXPECT_EQ(derived, derivedOnce);
  EXPECT_EQ(once.DP, "C:\\COMM");
  // 600 is not an accepted speed, so MB ends up at the speed BA has, which is 19 expanded to
  // 19200.
  EXPECT_EQ(once.MB, 19200);
  // A capture of -5 is raised to the lowest value allowed, 8.
  EXPECT_EQ(once.CL, 8);
}

}  // namespace
}  // namespace zx::config

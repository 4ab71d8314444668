// ZX.CNF text: the file a record is written as, and how each kind of line is read back.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_defaults.h"
#include "config/config_text.h"
#include "config/normalize_settings.h"
#include "config_test_support.h"

namespace zx::config {
namespace {

using testing::FirstRunLines;
using testing::JoinCrLf;

// Start record for these tests: C:\ZX as the directory, an empty second path and both machine
// flags off. The fixed path keeps the expected texts the same wherever the tests run.
ConfigRecord Defaults() {
  ConfigRecord cfg;
  InitDefaults(cfg, DefaultPaths{"C:\\ZX", "", false, false});
  return cfg;
}

// Reads the text over the defaults, so a key missing from the text keeps its default. Cases that
// expect a line to be ignored rely on this: they look for the default, such as "1" for CM.
// Normalising is off unless asked for, which shows the reader's own result: CL=1000 stays 1000
// here and becomes 256 only after NormalizeSettings.
ConfigRecord Loaded(std::string_view text, bool normalize = false, bool pcjr = false) {
  ConfigRecord cfg = Defaults();
  DerivedSettings derived;
  // The same derived object goes to the reader and then to the normaliser, so both calls must
  // share it and keep this order.
  ApplyConfigText(cfg, text, derived);
  if (normalize) {
    NormalizeSettings(cfg, derived, pcjr);
  }
  return cfg;
}

// Every setting different from its default, and texts that use the whole of their room.
ConfigRecord EverySettingChanged() {
  ConfigRecord c;
  // Counting up gives the 36 numbers in the list different values, 100 to 135, so two keys mixed
  // up in only the writer or only the reader would show.
  std::int16_t n = 100;
  for (std::int16_t* v : {&c.CM, &c.ST, &c.DA, &c.PA, &c.XO, &c.XF, &c.CT, &c.RT, &c.BL, &c.TL, &c.SB, &c.CL,
                          &c.MX, &c.LP, &c.ED, &c.AD, &c.MD, &c.LN, &c.FG, &c.BG, &c.WF, &c.WB, &c.WR, &c.WS,
                          &c.WU, &c.WV, &c.HF, &c.HB, &c.OF, &c.OB, &c.TF, &c.TB, &c.DU, &c.DV, &c.CR, &c.CF}) {
    *v = n++;
  }
  // The two ends of the 16-bit range. These lines must follow the loop, which has already put 100
  // in CM and 113 in LP.
  c.CM = -32768;
  c.LP = 32767;
  c.BA = 2400;
  c.LB = -7;
  // The largest signed 32-bit value, which would be damaged if this key were read through 16 bits
  // like XO.
  c.MB = 2147483647;
  // "yes a" to "yes r" are five characters long, the length at which the FlagCutToFive case cuts a
  // flag. They fill the room exactly, and the last letter tells the flags apart.
  char flag = 'a';
  for (std::string* f : {&c.CS, &c.RS, &c.FD, &c.SR, &c.FC, &c.AR, &c.LF, &c.AW, &c.MM, &c.WN, &c.EW, &c.BK,
                         &c.BS, &c.CK, &c.LG, &c.PG, &c.AE, &c.BP}) {
    *f = std::string("yes ") + flag++;
  }
  c.PR = "ATDP";
  // The leading blank, tilde and bar must come back as they are. This works only because the round
  // trip loads without normalising, which trims modem commands.
  c.PO = " ~|";
  // 41 is the length at which TextCutToItsLength cuts this text, so one character less room would
  // break the round trip.
  c.MI = std::string(41, 'M');
  c.HU = "+++ATH0|";
  c.SY = "ATM1|";
  c.SN = "ATM0|";
  c.HN = "ATH1 |";
  c.HY = "ATH0 |";
  c.AS = "ATS0=1|";
  c.VT = "VT52";
  c.EQ = " ZX answer | ~ 41 characters long .......";
  c.SO = "TRUE";
  c.DM = "SLOW";
  c.PC = ">";
  c.EL = "CRLF";
  c.CC = '#';
  c.KY = "ALTMACROS";
  c.DP = "D:\\PHONE";
  c.PD = "BOARDS";
  c.UP = "D:\\UP";
  c.TP = "D:\\DOWN";
  c.SP = "D:\\SCRIPTS";
  c.CP = "D:\\CAPTURE";
  c.LO = std::string(61, 'L');
  c.LD = "NODE NINE";
  c.LR = "F:\\LAN";
  // The row's letter goes into both the menu character and the file name, so a row read into the
  // wrong place is noticed: row 13 gets 'N' and "QN". That row is stored under EE, because ED is
  // the line delay and not a protocol row.
  for (int row = 0; row < kProtocolRows; ++row) {
    c.ExternalProtocolTable[row] = ProtocolRow{static_cast<char>('A' + row), 'Y', 'N', 'Y',
                                               std::string{'Q', static_cast<char>('A' + row)},
                                               "Proto " + std::to_string(row)};
  }
  // The value has a comma of its own. Row 3 is written as RC=3,r3,A|B, and only the first comma
  // may end the row number.
  for (int row = 0; row < kResultCodeRows; ++row) c.ResultCodeTable[row] = "r" + std::to_string(row) + ",A|B";
  for (int i = 0; i < kDialIndicators; ++i) c.DialIndicatorTable[i] = "dial " + std::to_string(i);
  for (int i = 0; i < kSpeedSlots; ++i) c.NonHayesSpeedCommands[i] = "speed " + std::to_string(i);
  for (int i = 0; i < kFormatSlots; ++i) c.NonHayesFormatCommands[i] = "format " + std::to_string(i);
  return c;
}

TEST(ConfigText, FirstRunFileIsTheDefaultsInKeyOrderWithCrLf) {
  // Compares the whole text, so a moved key, a changed default or a bare LF fails here.
  EXPECT_EQ(FormatConfigText(Defaults()), JoinCrLf(FirstRunLines()));
}

TEST(ConfigText, MonochromeAndPcjrDefaultsAreWritten) {
  ConfigRecord cfg;
  InitDefaults(cfg, DefaultPaths{"C:\\ZX", "", true, true});
  const std::string text = FormatConfigText(cfg);
  // Each search text has a line end on both sides, so WR=7 cannot match inside WR=70 or in the
  // middle of another line.
  for (const char* line : {"\r\nWF=15\r\n", "\r\nWR=7\r\n", "\r\nWU=0\r\n", "\r\nWV=7\r\n", "\r\nHF=15\r\n",
                           "\r\nOF=7\r\n", "\r\nTF=0\r\n", "\r\nTB=7\r\n", "\r\nDU=0\r\n", "\r\nDV=7\r\n",
                           "\r\nDM=SLOW\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(ConfigText, SaveThenLoadGivesBackEveryField) {
  const ConfigRecord changed = EverySettingChanged();
  // Loaded starts from the defaults, so a key the writer forgot would still come back right if its
  // value were the default one. The round trip proves something only for fields that differ.
  ASSERT_NE(changed, Defaults());
  EXPECT_EQ(Loaded(FormatConfigText(changed)), changed);
}

TEST(ConfigText, SaveThenLoadKeepsANormalisedRecord) {
  // The two added lines come after the default EQ and EF lines and win over them. Normalising
  // turns the row into Q,Y,N,Y,QQ,Q; the second load below leaves normalising out, so the saved
  // text alone must carry the normalised values.
  const ConfigRecord normalised = Loaded(JoinCrLf(FirstRunLines()) + "EQ= hello | there ~\r\nEF=q,y,n,y,qq,Q\r\n",
                                         /*normalize=*/true);
  // Normalising leaves the blank at the front of this text, while it trims one from PR.
  EXPECT_EQ(normalised.EQ, " hello | there ~");
  EXPECT_EQ(Loaded(FormatConfigText(normalised)), normalised);
}

TEST(ConfigText, NulCommentCharacterIsWrittenAsAnEmptyValue) {
  ConfigRecord cfg = Defaults();
  cfg.CC = '\0';
  const std::string text = FormatConfigText(cfg);
  EXPECT_NE(text.find("\r\nCC=\r\n"), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // An empty value must set the character to NUL and not leave the default in place.
  EXPECT_EQ(Loaded(text).CC, '\0');
}

TEST(ConfigText, LineEndsInsideATextCannotAddLines) {
  ConfigRecord cfg = Defaults();
  cfg.EQ = "hi\r\nCM=4";
  // The length is given because a plain literal would end at the NUL, leaving just "AT" and
  // nothing to test.
  cfg.PR = std::string("AT\0CM=3", 7);
  cfg.ExternalProtocolTable[5] = ProtocolRow{'\n', '\0', 'Y', 'N', "A\r", "x\nCM=2"};
  const std::string text = FormatConfigText(cfg);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const ConfigRecord back = Loaded(text);
  // CM is still the default 1, so none of the hidden CM=4, CM=3 and CM=2 became a line of its own.
  EXPECT_EQ(back.CM, 1);
  EXPECT_EQ(back.EQ, "hi");
  EXPECT_EQ(back.PR, "AT");
  // Only the lengths are compared here, not the characters of the two texts.
  EXPECT_EQ(FormatConfigText(back).size(), text.size());
}

// One row of the table below. The name also becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct LoadCase {
  const char* name;
  std::string text;
  bool normalize;
  // Turns the checked part of the record into text, so numbers, strings and whole tables share one
  // comparison.
  std::function<std::string(const ConfigRecord&)> field;
  std::string expected;
};

std::string Int(long v) { return std::to_string(v); }
// Bars keep blank fields visible: an empty row gives " | | | |  |", with one blank for each
// character field, two for the file name and no name.
std::string Row(const ProtocolRow& r) {
  return std::string{r.menuChar, '|', r.batch, '|', r.twoWay, '|', r.overlay, '|'} + r.batFile + "|" + r.name;
}
// Joins the whole table, so a line stored in the wrong row is noticed too, as in the ED=500 case.
std::string Rows(const ConfigRecord& c) {
  std::string all;
  for (const ProtocolRow& r : c.ExternalProtocolTable) all += Row(r) + ";";
  return all;
}
// The cases for bad row numbers compare this with a bare ConfigRecord, so they need that record to
// hold the same codes as Defaults().
std::string Codes(const ConfigRecord& c) {
  std::string all;
  for (const std::string& r : c.ResultCodeTable) all += r + ";";
  return all;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LoadCase. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ConfigLoadCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ConfigLoadCase, ReadsAsTheFileRulesSay) {
  const LoadCase& c = GetParam();
  EXPECT_EQ(c.field(Loaded(c.text, c.normalize)), c.expected);
}

const auto CM = [](const ConfigRecord& c) { return Int(c.CM); };

// XO=70000 keeps its low 16 bits, 70000 - 65536 = 4464. RC=65541 is 65536 + 5, so it would hit row
// 5 if the number were cut before the range check. Slot keys do not follow table order: S2 is
// index 0, S9 is 7 and S1 is 8; P6 is 3 and P3 is 4. In the Ctrl-Z case the literal is split
// because C is a hex digit and would otherwise join the \x1a escape.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLoadCase,
    ::testing::Values(
        LoadCase{"LowerCaseKey", "cm=3\r\n", false, CM, "3"},
        LoadCase{"BlankForEquals", "CM 3\r\n", false, CM, "3"},
        LoadCase{"KeyAloneReadsZero", "CM\r\n", false, CM, "0"},
        LoadCase{"KeyAloneNormalisedToPortOne", "CM\r\n", true, CM, "1"},
        LoadCase{"PlainLfLines", "CM=2\nST=2\n", false, [](auto& c) { return Int(c.CM * 10 + c.ST); }, "22"},
        LoadCase{"CutAtCarriageReturn", "CM=3\rST=2\r\n", false, [](auto& c) { return Int(c.CM * 10 + c.ST); },
                 "31"},
        LoadCase{"CtrlZLineIsEmpty", "\x1a" "CM=3\r\n", false, CM, "1"},
        LoadCase{"LastLineWithoutLineEnd", "ST=2\r\nCM=4", false, CM, "4"},
        LoadCase{"LaterLineWins", "CM=2\r\ncm=3\r\n", false, CM, "3"},
        LoadCase{"LeadingBlanksAndSign", "LN=  -12x\r\n", false, [](auto& c) { return Int(c.LN); }, "-12"},
        LoadCase{"NoDigitsReadZero", "XO=abc\r\n", false, [](auto& c) { return Int(c.XO); }, "0"},
        LoadCase{"SixteenBitsKept", "XO=70000\r\n", false, [](auto& c) { return Int(c.XO); }, "4464"},
        LoadCase{"ThirtyTwoBitSpeed", "MB=115200\r\n", false, [](auto& c) { return Int(c.MB); }, "115200"},
        LoadCase{"CaptureKeptUntilNormalised", "CL=1000\r\n", false, [](auto& c) { return Int(c.CL); }, "1000"},
        LoadCase{"CaptureClampedHigh", "CL=1000\r\n", true, [](auto& c) { return Int(c.CL); }, "256"},
        LoadCase{"CaptureClampedLow", "CL=2\r\n", true, [](auto& c) { return Int(c.CL); }, "8"},
        LoadCase{"BuffersClampedLow", "MX=2\r\n", true, [](auto& c) { return Int(c.MX); }, "4"},
        LoadCase{"BuffersClampedHigh", "MX=300\r\n", true, [](auto& c) { return Int(c.MX); }, "255"},
        LoadCase{"ShortSpeedForm", "BA=19\r\n", true, [](auto& c) { return Int(c.BA); }, "19200"},
        LoadCase{"UnacceptedDefaultSpeed", "BA=600\r\n", true, [](auto& c) { return Int(c.BA); }, "1200"},
        LoadCase{"UnacceptedMaximumTakesDefault", "BA=2400\r\nMB=600\r\n", true,
                 [](auto& c) { return Int(c.MB); }, "2400"},
        LoadCase{"UnacceptedMinimumTakesDefault", "BA=38\r\nLB=0\r\n", true,
                 [](auto& c) { return Int(c.BA) + "/" + Int(c.LB); }, "38400/38400"},
        LoadCase{"ShortMinimumForm", "LB=115\r\n", true, [](auto& c) { return Int(c.LB); }, "115200"},
        LoadCase{"ResultRowOutOfRange", "RC=25,25,FOO\r\nRC=-1,x\r\nRC=65541,x\r\n", false, Codes,
                 Codes(ConfigRecord{})},
        LoadCase{"ResultRowWithoutComma", "RC=3\r\n", false, Codes, Codes(ConfigRecord{})},
        LoadCase{"ResultRowCommaFirst", "RC=,3,X\r\n", false, Codes, Codes(ConfigRecord{})},
        LoadCase{"ResultRowTextAfterFirstComma", "RC=3,NO CARRIER|NO DIALTONE\r\n", false,
                 [](auto& c) { return c.ResultCodeTable[3]; }, "NO CARRIER|NO DIALTONE"},
        LoadCase{"ResultRowKeepsItsCode", "rc=5,5,CONNECT 1200\r\n", false,
                 [](auto& c) { return c.ResultCodeTable[5]; }, "5,CONNECT 1200"},
        LoadCase{"ResultRowCutAtForty", "RC=1," + std::string(50, 'x') + "\r\n", false,
                 [](auto& c) { return c.ResultCodeTable[1]; }, std::string(40, 'x')},
        LoadCase{"ResultRowTrimmed", "RC=2,  2,RING  \r\n", true, [](auto& c) { return c.ResultCodeTable[2]; },
                 "2,RING"},
        LoadCase{"LineDelayIsNoProtocolRow", "ED=500\r\n", false,
                 [](auto& c) { return Int(c.ED) + " " + Rows(c); }, "500 " + Rows(ConfigRecord{})},
        LoadCase{"ProtocolRowFromPositions", "EF=Q,y,n,N,qq,Proto\r\n", false,
                 [](auto& c) { return Row(c.ExternalProtocolTable[14]); }, "Q|y|n|N|qq|Proto"},
        LoadCase{"ProtocolRowNormalised", "EF=Q,y,n,N,qq,Proto\r\n", true,
                 [](auto& c) { return Row(c.ExternalProtocolTable[14]); }, "Q|Y|N|N|QQ|Proto"},
        LoadCase{"ProtocolRowMinusIsEmpty", "E1=-,Y,N,N,KR,Kermit\r\n", true,
                 [](auto& c) { return Row(c.ExternalProtocolTable[1]); }, " | | | |  |"},
        LoadCase{"ProtocolRowNamesSanitised", "ea=x,y,Y,q,x!,My Proto.exe+long\r\n", true,
                 [](auto& c) { return Row(c.ExternalProtocolTable[10]); }, "X|Y|Y|N|X_|My_Proto_exe_l"},
        LoadCase{"ProtocolRowShortValue", "EC=z\r\n", true, [](auto& c) { return Row(c.ExternalProtocolTable[12]); },
                 "Z|N|N|N|__|"},
        LoadCase{"ProtocolRowLowerCaseKey", "ee=r,y,y,y,rr,R\r\n", false,
                 [](auto& c) { return Row(c.ExternalProtocolTable[13]); }, "r|y|y|y|rr|R"},
        LoadCase{"FormatSlotSixIsSevenMark", "P6=ATX\r\n", false,
                 [](auto& c) { return c.NonHayesFormatCommands[3]; }, "ATX"},
        LoadCase{"FormatSlotThreeIsEightNone", "P3=AT8N\r\n", false,
                 [](auto& c) { return c.NonHayesFormatCommands[4]; }, "AT8N"},
        LoadCase{"SpeedSlotOneIs115200", "S1=ATB\r\n", false,
                 [](auto& c) { return c.NonHayesSpeedCommands[8]; }, "ATB"},
        LoadCase{"SpeedSlotTwoIs300", "S2=AT300\r\n", false,
                 [](auto& c) { return c.NonHayesSpeedCommands[0]; }, "AT300"},
        LoadCase{"NonHayesCutAtFifteen", "S9=" + std::string(20, 's') + "\r\n", false,
                 [](auto& c) { return c.NonHayesSpeedCommands[7]; }, std::string(15, 's')},
        LoadCase{"DialIndicator", "P&=ATDP9,\r\n", false, [](auto& c) { return c.DialIndicatorTable[5]; },
                 "ATDP9,"},
        LoadCase{"TrailingBackslashDropped", "DP=C:\\COMM\\\r\n", true, [](auto& c) { return c.DP; }, "C:\\COMM"},
        LoadCase{"DriveLetterGetsColon", "DP=d\r\n", true, [](auto& c) { return c.DP; }, "D:"},
        LoadCase{"PathTrimmedAndUpperCased", "up= c:\\up\\ \r\n", true, [](auto& c) { return c.UP; }, "C:\\UP"},
        LoadCase{"TextCutToItsLength", "MI=" + std::string(60, 'A') + "\r\n", false, [](auto& c) { return c.MI; },
                 std::string(41, 'A')},
        LoadCase{"TextKeepsBarsTildesAndBlanks", "PR= ATDT|~ \r\n", false, [](auto& c) { return c.PR; },
                 " ATDT|~ "},
        LoadCase{"ModemCommandTrimmed", "PR= ATDT|~ \r\n", true, [](auto& c) { return c.PR; }, "ATDT|~"},
        LoadCase{"CommentCharacter", "CC=#;\r\n", false, [](auto& c) { return Int(c.CC); }, Int('#')},
        LoadCase{"EmptyCommentCharacterIsNul", "CC=\r\n", false, [](auto& c) { return Int(c.CC); }, "0"},
        LoadCase{"EnqText", "EQ=ZX here\r\n", false, [](auto& c) { return c.EQ; }, "ZX here"},
        LoadCase{"FlagCutToFive", "AR=FALSEHOOD\r\n", false, [](auto& c) { return c.AR; }, "FALSE"},
        LoadCase{"UnknownKeysIgnored", "ZZ=1\r\nP8=x\r\nS0=x\r\nE=x\r\n;CM=3\r\n\r\n", false,
                 [](auto& c) { return FormatConfigText(c); }, JoinCrLf(FirstRunLines())}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// A file made by hand in a DOS editor: CR LF lines, upper-case paths with trailing backslashes, flags in
// any case, an end-of-file Ctrl-Z. Saved back, only what normalising changes differs.
TEST(ConfigText, HandWrittenDosFileSavesBackWithOnlyNormalisationChanged) {
  std::vector<std::string> hand = FirstRunLines();
  std::vector<std::string> expected = FirstRunLines();
  // Changes the typed and the expected line at the same index, so both files keep their key order.
  // The match is on the whole line: "TP=" finds only an empty TP.
  const auto change = [&](std::string_view from, const std::string& typed, const std::string& saved) {
    for (std::size_t i = 0; i < hand.size(); ++i) {
      if (hand[i] == from) {
        hand[i] = typed;
        expected[i] = saved;
        return;
      }
    }
    // Reports a default that no longer reads as the test assumes; otherwise the change would be
    // skipped and the rule go untested.
    ADD_FAILURE() << "no line " << from;
  };
  change("CM=1", "CM=2", "CM=2");
  change("BA=1200", "BA=19", "BA=19200");
  change("SR=FALSE", "SR=true", "SR=TRUE");
  change("CS=FALSE", "CS= True", "CS=TRUE");
  change("DP=C:\\ZX", "DP=C:\\COMM\\", "DP=C:\\COMM");
  change("TP=", "TP=C:\\DOWNLOAD\\", "TP=C:\\DOWNLOAD");
  change("UP=", "UP=a", "UP=A:");
  change("PR=ATDT", "PR=ATDT ", "PR=ATDT");
  change("VT=FALSE", "VT=vt100", "VT=VT100");
  change("E5= , , , ,  ,", "E5=X,y,N,n,xm,X modem", "E5=X,Y,N,N,XM,X_modem");
  change("EQ=", "EQ=ZX User", "EQ=ZX User");
  change("CL=16", "CL=512", "CL=256");
  change("RC=3,3,NO CARRIER", "RC=3,3,NO CARRIER|NO DIALTONE ", "RC=3,3,NO CARRIER|NO DIALTONE");
  // The Ctrl-Z follows the last CR LF, so it is a line of its own that reads as empty and leaves
  // no trace in the saved file.
  const std::string text = JoinCrLf(hand) + "\x1a";
  EXPECT_EQ(FormatConfigText(Loaded(text, /*normalize=*/true)), JoinCrLf(expected));
}

}  // namespace
}  // namespace zx::config

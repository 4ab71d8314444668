// The setup menus through the whole program in virtual time: Alt-I, the keys a user types, the screen
// and ZX.CNF afterwards.
#include "config/setup_menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "config/config_record.h"
#include "config/setup_menus_golden.h"
#include "harness/program_harness.h"
#include "harness/small_tmpfs.h"
#include "pc/keyboard_controller.h"
#include "serial/uart_driver.h"

namespace zx::config {
namespace {

using testing::ProgramHarness;

pc::KeyStroke Key(std::uint8_t scan) { return pc::KeyStroke{scan, false, false, false, false}; }
pc::KeyStroke Grey(std::uint8_t scan, bool ctrl = false) { return pc::KeyStroke{scan, true, false, ctrl, false}; }

// Binary mode keeps the \r\n pairs that the ZX.CNF checks look for. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SetupMenuTest : public ::testing::Test {
 protected:
  // A ZX.CNF of the test's own, written before the program starts.
  void StartWith(const std::string& cnf) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // h.Start() runs. A named stream would still hold the text in its buffer at that point.
    std::ofstream(Path("ZX.CNF"), std::ios::binary) << cnf;
    h.Start();
  }
  // Menus wait for keys only: whatever a failed test left open is closed so the program can end.
  void TearDown() override {
    // Four is the deepest nesting the tests reach: an open field, Non-Hayes, Miscellaneous and
    // Reconfigure. A test that opens one more level needs one more Esc here.
    for (int i = 0; i < 4; ++i) Esc();
  }
  std::string Path(const std::string& name) const { return h.programDir() + "/" + name; }
  std::string Cnf() const { return ReadFile(Path("ZX.CNF")); }
  void Esc() { h.Press(Key(pc::scan::kEsc)); }
  void Arrow(std::uint8_t scan) { h.Press(Grey(scan)); }
  // The rows of a window's rectangle, frame included, as shown (the frame and title marks in UTF-8).
  std::string Window(int left, int top, int right, int bottom) {
    // Columns and rows count from 1 and both ends are included: Window(22, 9, 59, 16) takes
    // substr(21, 38) of 8 rows. Each row ends in a newline, which the golden texts must have too.
    std::string text;
    for (int row = top; row <= bottom; ++row) {
      for (const char c : h.Row(row).substr(static_cast<std::size_t>(left - 1), static_cast<std::size_t>(right - left + 1)))
        text += Utf8(static_cast<unsigned char>(c));
      text += "\n";
    }
    return text;
  }
  // Turns the code page 437 frame and arrow bytes into UTF-8, so that golden texts can be read in
  // an editor. Other bytes from 0x80 up become "?", so two different ones compare equal; a new
  // frame character needs a case of its own.
  static std::string Utf8(unsigned char c) {
    switch (c) {
      case 0xCD: return "\u2550";
      case 0xB3: return "\u2502";
      case 0xD5: return "\u2552";
      case 0xB8: return "\u2555";
      case 0xD4: return "\u2558";
      case 0xBE: return "\u255B";
      case 0x11: return "\u25C4";
      case 0x10: return "\u25BA";
      default: return c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
    }
  }
  // The attribute of the first cell of a screen row's item line.
  std::uint8_t AttributeAt(int column, int row) { return static_cast<std::uint8_t>(h.Cell(column, row) >> 8); }
  // ASSERT_TRUE leaves this helper only. The calling test goes on after a failure here, and its
  // later checks then fail as well.
  void OpenReconfigure() {
    h.PressAlt('i');
    ASSERT_TRUE(h.ScreenContains("Enter the number to change or [Esc] to exit:")) << h.Screen();
  }
  // Destroyed after TearDown has run, so the program still takes the Esc keys sent there.
  ProgramHarness h;
};

// Screen position of Reconfigure item n's line.
int ItemScreenColumn(int n) { return n <= 19 ? 2 : 42; }
// Two columns of 19 rows starting at screen row 3: item 19 is on row 21, item 20 is back on row 3,
// and item 37 is on row 20, since 36 % 19 = 17.
int ItemScreenRow(int n) { return (n - 1) % 19 + 3; }

// All the menus are visited in one session, so a case that does not get back to the Reconfigure
// prompt spoils the ones after it.
TEST_F(SetupMenuTest, EveryMenuWithTheDefaultSettings) {
  h.Start();
  OpenReconfigure();
  EXPECT_EQ(Window(1, 1, 80, 24), golden::kReconfigure);
  struct Case {
    const char* keys;  // typed at the Reconfigure prompt
    int left, top, right, bottom;
    const char* shown;
    int escapes;  // back to the Reconfigure prompt
  };
  // The rectangle is the window's frame in screen coordinates. Keys such as "30\r9\r" go down two
  // levels, so those cases need two escapes.
  const Case cases[] = {
      {"5\r", 22, 9, 59, 16, golden::kBaudRates, 1},
      {"6\r", 7, 1, 74, 24, golden::kExternalProtocols, 1},
      {"23\r", 15, 6, 66, 17, golden::kAsciiXmit, 1},
      {"26\r", 3, 5, 78, 19, golden::kPathNames, 1},
      {"27\r", 9, 7, 72, 17, golden::kPrefixes, 1},
      {"28\r", 4, 2, 77, 24, golden::kScreenColors, 1},
      {"29\r", 7, 1, 75, 24, golden::kResultCodes, 1},
      {"30\r", 4, 3, 77, 24, golden::kMiscellaneous, 1},
      {"30\r9\r", 16, 3, 64, 23, golden::kNonHayes, 2},
      {"30\r14\r", 15, 8, 65, 15, golden::kCtsRtsDte, 2},
      {"37\r", 7, 9, 74, 16, golden::kLanSetup, 1},
  };
  for (const Case& c : cases) {
    h.Type(c.keys);
    // The placeholder put in for the directory has 24 characters. Text to the right of a path
    // stays in its column only while the real directory name is equally long.
    std::string shown = Window(c.left, c.top, c.right, c.bottom);
    // The paths default to the program directory, a new one for every run.
    for (std::size_t at; (at = shown.find(settings.DP)) != std::string::npos;)
      shown.replace(at, settings.DP.size(), "C:\\TMP\\ZX-HARNESS-XXXXXX");
    EXPECT_EQ(shown, c.shown) << c.keys;
    for (int i = 0; i < c.escapes; ++i) Esc();
    EXPECT_TRUE(h.ScreenContains("Enter the number to change or [Esc] to exit:")) << c.keys;
  }
}

// Guards against item 3 being taken as soon as its digit is typed: a number counts only after
// Enter.
TEST_F(SetupMenuTest, TypingThreeThenSevenOpensLanSetup) {
  h.Start();
  OpenReconfigure();
  h.Type("37");
  EXPECT_NE(h.Row(23).find("exit: 37"), std::string::npos) << "both digits are in the field: " << h.Row(23);
  EXPECT_FALSE(h.ScreenContains("LAN Setup"));
  h.Type("\r");
  // The title marks are given as raw screen bytes here, because ScreenContains is not passed
  // through Utf8 as Window is.
  EXPECT_TRUE(h.ScreenContains("\x11 LAN Setup \x10")) << h.Screen();
  // The window's frame is in column 7, so index 7 (column 8) is the first cell inside it.
  EXPECT_EQ(h.Row(11).substr(7, 17), "  1. PID Number .");
}

TEST_F(SetupMenuTest, PortFiveIsShownAsTypedAndBecomesOneOnLeavingWithThePortOpenedAgain) {
  h.Start();
  OpenReconfigure();
  // "1\r" chooses the item and "5\r" answers its field. The value stays as typed in settings while
  // the menu is open; the correction to 1 comes with the Esc below.
  h.Type("1\r5\r");
  EXPECT_EQ(h.Row(3).substr(30, 1), "5");
  EXPECT_EQ(settings.CM, 5);
  Esc();
  EXPECT_EQ(settings.CM, 1);
  EXPECT_NE(Cnf().find("CM=1\r\n"), std::string::npos);
  EXPECT_EQ(serial::portSettings.comPort, 1);
  EXPECT_TRUE(serial::port.open);
}

TEST_F(SetupMenuTest, LeavingWithoutAChoiceWritesNothingAndAChoiceWritesTheFile) {
  const std::string mine = "FG=7\r\nBG=0\r\n";  // every other setting at its default
  StartWith(mine);
  OpenReconfigure();
  // Moving the highlight is not a choice, so these two keys must not cause a write either.
  Arrow(pc::scan::kDown);
  Arrow(pc::scan::kRight);
  h.Type("99\r");  // no such item: nothing is chosen
  Esc();
  EXPECT_EQ(Cnf(), mine);

  OpenReconfigure();
  // The first Enter chooses item 2 and the second accepts its field unchanged. Choosing is enough
  // to have the file written, even when no value differs.
  h.Type("2\r\r");  // item 2 chosen, its value kept
  Esc();
  const std::string written = Cnf();
  EXPECT_NE(written, mine);
  // Neither key was in the file the test started with: the write puts out settings left at their
  // defaults, not just those read.
  EXPECT_NE(written.find("ST=1\r\n"), std::string::npos);
  EXPECT_NE(written.find("MI=AT V1 Q0 E0 X1 S0=0 S2=43|\r\n"), std::string::npos);
}

TEST_F(SetupMenuTest, TheHighlightMovesByItemsAndColumnsAndStopsAtTheEdges) {
  h.Start();
  OpenReconfigure();
  // A text attribute has the background in the high four bits and the foreground in the low four:
  // background 1 with foreground 15 gives 0x1F.
  const std::uint8_t highlight = static_cast<std::uint8_t>(settings.DV << 4 | settings.DU);
  // Collects all the highlighted items rather than the first, so comparing with a list of one also
  // proves that the old highlight was removed.
  auto highlighted = [&] {
    std::vector<int> items;
    for (int n = 1; n <= 37; ++n)
      if (AttributeAt(ItemScreenColumn(n), ItemScreenRow(n)) == highlight) items.push_back(n);
    return items;
  };
  EXPECT_EQ(highlighted(), std::vector<int>{1});
  struct Step {
    std::uint8_t scan;
    int item;  // highlighted after the key
  };
  // Each step starts from the item the step before ended on, so the order matters. Left and Right
  // move by 19: 1 goes to 20, while 19 would go to 38, past the last item, 37.
  const Step steps[] = {
      {pc::scan::kLeft, 1},    // first column: nothing
      {pc::scan::kRight, 20},  // the item beside it
      {pc::scan::kRight, 20},  // last column: nothing
      {pc::scan::kUp, 19},     // up from the top of the right column is the last of the left
      {pc::scan::kRight, 19},  // nothing beside item 19
      {pc::scan::kDown, 20},
      {pc::scan::kLeft, 1},
      {pc::scan::kUp, 37},     // wraps to the last item
      {pc::scan::kDown, 1},    // and from the last to the first
  };
  for (const Step& s : steps) {
    Arrow(s.scan);
    EXPECT_EQ(highlighted(), std::vector<int>{s.item}) << "after scan code " << int(s.scan);
  }
  Esc();
}

TEST_F(SetupMenuTest, ItemsShownAsNotAvailableCannotBeEdited) {
  h.Start();
  // A copy of the whole record, compared after leaving: this also catches a change to a setting
  // that the Path Names window does not show.
  const ConfigRecord before = settings;
  OpenReconfigure();
  h.Type("26\r");
  const std::string menu = Window(3, 5, 78, 19);
  // The keys after the first Enter would land in a field if one opened. As none does, the "8\r" of
  // the last entry is read at the menu prompt and chooses item 8.
  for (const char* keys : {"5\r", "6\rX\r", "7\r8\r"}) {
    h.Type(keys);
    EXPECT_EQ(Window(3, 5, 78, 19), menu) << keys << ": no field opened, no value changed";
  }
  const std::uint8_t highlight = static_cast<std::uint8_t>(settings.DV << 4 | settings.DU);
  EXPECT_EQ(AttributeAt(4, 14), highlight) << "the highlight went to item 8, the last one chosen";
  Arrow(pc::scan::kUp);
  // Enter on an empty prompt chooses the highlighted item, here item 7 on row 13, so this way in
  // has to be refused as well.
  h.Type("\r");
  EXPECT_EQ(AttributeAt(4, 13), highlight);
  EXPECT_EQ(Window(3, 5, 78, 19), menu);
  Esc();
  Esc();
  EXPECT_EQ(settings, before);
}

// One session runs through all the cases, and later ones build on earlier values: "x" must leave
// the parity 1 set just before it, and the PA=3 in the file at the end comes from the "m" case.
TEST_F(SetupMenuTest, FieldsOfEachKind) {
  // 20 characters: 4 letters, 6 commas and 10 digits.
  StartWith("PR=ATDT,,,,,,0123456789\r\n");  // longer than its 13-character field
  struct Case {
    const char* keys;  // at the Reconfigure prompt
    // A function rather than a value, because the settings must be read after the keys are typed
    // and not when the table is built.
    std::function<bool()> holds;
    const char* what;
  };
  const Case cases[] = {
      {"4\re\r", [] { return settings.PA == 1; }, "parity E, typed in lower case"},
      {"4\rx\r", [] { return settings.PA == 1; }, "a letter that is no parity leaves it"},
      {"4\rm\r", [] { return settings.PA == 3; }, "parity M"},
      {"21\r#\r", [] { return settings.CC == '#'; }, "the comment character"},
      {"14\r\r", [] { return settings.PR == "ATDT,,,,,,0123456789"; }, "Enter keeps a text longer than its field"},
      {"14\rATDP\r", [] { return settings.PR == "ATDP"; }, "a typed text replaces it"},
      {"7\r\x1b", [] { return settings.XO == 17; }, "Esc in a number field keeps the old value"},
      {"7\r 0\r", [] { return settings.XO == 0; }, "a leading blank before the digits"},
      {"9\rxy\r", [] { return settings.CL == 0; }, "no digits read as 0 (NormalizeSettings corrects it later)"},
      {"10\rVT100\r", [] { return derived.emulationMode == 1; }, "the emulation follows VT at once"},
      {"30\r3\r2\r\x1b", [] { return derived.blankTimeout == 12000; }, "the blank time follows SB at once"},
  };
  OpenReconfigure();
  for (const Case& c : cases) {
    // Each entry has to end at the Reconfigure prompt. The Esc in "7\r\x1b" closes just the field,
    // while the one in "30\r3\r2\r\x1b" closes the Miscellaneous window.
    h.Type(c.keys);
    EXPECT_TRUE(c.holds()) << c.what;
  }
  // Ctrl-Home empties the field; an empty answer keeps the comment character.
  h.Type("21\r");
  h.Press(Grey(pc::scan::kHome, true));
  h.Type("\r");
  EXPECT_EQ(settings.CC, '#');
  Esc();
  EXPECT_EQ(settings.CL, 8) << "normalised on leaving";
  EXPECT_NE(Cnf().find("PR=ATDP\r\n"), std::string::npos);
  EXPECT_NE(Cnf().find("PA=3\r\n"), std::string::npos);
}

TEST_F(SetupMenuTest, AProtocolRowIsEditedFieldByFieldAndEscEndsTheRow) {
  h.Start();
  OpenReconfigure();
  h.Type("6\r6\r");
  // Six answers for the six fields of the row, each ended by Enter: name, batch file, menu
  // character, batch, two-way and overlay.
  h.Type("Sealink Ext\rSX\rs\rY\rN\rN\r");
  // Row 6 of the menu is index 5 of the table and key E5 in the file. The reference sees the live
  // row, so the values checked are those typed, before leaving normalises them.
  const ProtocolRow& row6 = settings.ExternalProtocolTable[5];
  EXPECT_EQ(row6.name, "Sealink Ext");
  EXPECT_EQ(row6.batFile, "SX");
  EXPECT_EQ(row6.menuChar, 's');
  EXPECT_EQ(row6.batch, 'Y');
  EXPECT_EQ(row6.twoWay, 'N');
  EXPECT_EQ(row6.overlay, 'N');
  EXPECT_NE(h.Row(10).find("Sealink Ext     SX       s      Y       N      N"), std::string::npos) << h.Row(10);
  // Enter after the name has already stored it, so the Esc that follows gives up the batch file
  // field and not the row's new name.
  h.Type("1\rJmodem2\r");
  Esc();  // in the batch file field: the rest of the row stays
  EXPECT_EQ(settings.ExternalProtocolTable[0].name, "Jmodem2");
  EXPECT_EQ(settings.ExternalProtocolTable[0].batFile, "JM");
  Esc();
  Esc();
  // Normalised on leaving: the menu character upper-cased, the blank in the name made a file-name character.
  EXPECT_NE(Cnf().find("E5=S,Y,N,N,SX,Sealink_Ext\r\n"), std::string::npos) << Cnf();
}

TEST_F(SetupMenuTest, NewColoursRecolourTheTerminalScreenAndTheSampleAndAreSaved) {
  h.Start();
  h.line().Give("text from the line\r\n");
  h.RunFor(200 * pc::kMillisecond);
  // Has to be an ASSERT: the search for the row below has no other end than finding this text.
  ASSERT_TRUE(h.ScreenContains("text from the line"));
  int row = 1;
  while (h.Row(row).find("text from the line") == std::string::npos) ++row;
  EXPECT_EQ(AttributeAt(1, row), 0x07);
  OpenReconfigure();
  // Item 3 takes 15 and item 4 takes 1, which makes attribute 0x1F and the file's WF=15 and WB=1.
  h.Type("28\r3\r15\r4\r1\r");  // window text white on blue
  EXPECT_EQ(AttributeAt(50, 8), 0x1F) << "the sample shows the new window colours";
  // Item 1 is the on-line foreground. With background 0 unchanged, 0x07 becomes 0x0E.
  h.Type("1\r14\r");
  Esc();
  Esc();
  EXPECT_EQ(AttributeAt(1, row), 0x0E) << "text in the old on-line colours takes the new ones";
  EXPECT_EQ(h.Row(row).substr(0, 18), "text from the line");
  const std::string cnf = Cnf();
  for (const char* line : {"FG=14\r\n", "WF=15\r\n", "WB=1\r\n"}) EXPECT_NE(cnf.find(line), std::string::npos) << line;
  OpenReconfigure();
  EXPECT_EQ(AttributeAt(3, 4), 0x1F) << "the next window is drawn in the new colours";
  Esc();
}

TEST_F(SetupMenuTest, NonHayesCommandsFollowThePortAndAnEmptiedOneSendsNothing) {
  StartWith("S4=SPD12|\r\nP3=FMT8N|\r\nP1=FMT7E|\r\nP6=FMT7M|\r\n");
  std::string sent;
  // The start-up text is gathered piece by piece, since what one call takes is not returned again
  // by the next. The wait ends with the last characters of the modem's initialisation string.
  ASSERT_TRUE(h.RunUntil([&] {
    sent += h.line().TakeSent();
    return sent.find("S2=43\r") != std::string::npos;
  }));
  // The format command goes first, then the speed, then the initialisation string. A "|" in a
  // setting is sent as a carriage return.
  EXPECT_EQ(sent, "FMT8N\rSPD12\rAT V1 Q0 E0 X1 S0=0 S2=43\r") << "1200 8-N when the port is first set up";
  // The answers are port, speed, parity, data bits and stop bits. Two seconds of virtual time let
  // the commands go out before they are collected.
  auto changeParameters = [&](const char* answers) {
    h.PressAlt('s');
    h.Type(answers);
    h.RunFor(2 * pc::kSecond);
    return h.line().TakeSent();
  };
  EXPECT_EQ(changeParameters("1\r2400\rE\r7\r1\r"), "FMT7E\r") << "no command for 2400 yet";
  EXPECT_EQ(changeParameters("1\r2400\rM\r7\r1\r"), "FMT7M\r") << "7-M is the key P6";

  OpenReconfigure();
  h.Type("30\r9\r");
  ASSERT_TRUE(h.ScreenContains("Non-Hayes Modem Setup"));
  // Menu numbers and file keys differ: 1200 is item 2 and S4, 2400 is item 3 and S5, and 8-N is
  // item 13 and P3.
  for (const char* item : {"2\r", "13\r"}) {  // 1200 and 8-N emptied
    h.Type(item);
    h.Press(Grey(pc::scan::kHome, true));
    h.Type("\r");
  }
  h.Type("3\rSPD24|\r");
  // One Esc each for Non-Hayes, Miscellaneous and Reconfigure; the file is checked after the last.
  for (int i = 0; i < 3; ++i) Esc();
  h.RunFor(pc::kSecond);
  EXPECT_EQ(h.line().TakeSent(), "") << "the port was not chosen: nothing is set up again";
  EXPECT_EQ(settings.NonHayesSpeedCommands[2], "");
  EXPECT_EQ(settings.NonHayesFormatCommands[4], "");
  const std::string cnf = Cnf();
  for (const char* line : {"S4=\r\n", "P3=\r\n", "S5=SPD24|\r\n", "P1=FMT7E|\r\n"})
    EXPECT_NE(cnf.find(line), std::string::npos) << line;

  EXPECT_EQ(changeParameters("1\r1200\rN\r8\r1\r"), "") << "both commands emptied";
  // The speed goes from 1200 to 2400, so its new command is sent. The format is still 8-N, whose
  // command is empty.
  EXPECT_EQ(changeParameters("1\r2400\rN\r8\r1\r"), "SPD24\r");
  EXPECT_EQ(changeParameters("1\r2400\rE\r7\r1\r"), "FMT7E\r") << "the speed is the one last set";
}

// The settings go to a temporary file first and replace ZX.CNF only when it is whole.
TEST(SetupMenuFullDisk, AFullDiskLeavesTheOldSettingsWholeAndSaysSo) {
  testing::SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  // Start-up ends with an error when ZX.WIN is missing, so the small disk needs its own copy.
  for (const char* name : {"ZX.WIN", "MODEM.PHN"})
    std::filesystem::copy_file(std::string(ZX_SHIPPED_DIR) + "/" + name, disk.path() + "/" + name);
  // A short file: writing all the settings needs more room than it frees.
  const std::string old = "FG=7\r\nBG=0\r\n";
  std::ofstream(disk.path() + "/ZX.CNF", std::ios::binary) << old;
  testing::HarnessOptions options;
  options.programDir = disk.path();
  {
    ProgramHarness h(options);
    h.Start();
    // Filled after Start, so that start-up itself has room and the write on leaving the menu is
    // the one that fails.
    disk.Fill();
    h.PressAlt('i');
    h.Type("28\r1\r14\r");
    h.Press(Key(pc::scan::kEsc));
    h.Press(Key(pc::scan::kEsc));
    EXPECT_TRUE(h.ScreenContains("ERROR: unable to write:")) << h.Screen();
    h.RunFor(6 * pc::kSecond);
    // The whole text is compared: a file cut short or partly replaced would fail as well as an
    // emptied one.
    EXPECT_EQ(ReadFile(disk.path() + "/ZX.CNF"), old);
    EXPECT_EQ(settings.FG, 14) << "the session keeps the new colour";
    std::filesystem::remove(disk.path() + "/filler");
  }
}

}  // namespace
}  // namespace zx::config

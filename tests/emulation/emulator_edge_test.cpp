// The edge cases of the three emulations: byte streams in, cells, cursor and answers out.
#include <functional>
#include <tuple>

#include "emulation/emulator_fixture.h"

namespace zx::testing {
namespace {

using emulation::EmulateChar;

// Each test feeds raw bytes to the emulator and then compares what they changed: cells and
// colours, the cursor, the answers on the serial line, and the printed or captured text. The
// fixture starts in ANSI mode on 24 rows, so a test of VT100 or VT52 behaviour calls SetMode
// before the bytes that depend on it. Modes, region, tab stops and settings are shared global
// state that carries over from one Feed to the next within a test. The parameterized suites run
// one body over a table of wraps, answers or malformed input, and the region tests label the rows
// first to show how far each one moved.
TEST_F(EmulatorTest, AnsiEraseDisplayClearsAreaAndHomesInCurrentColours) {
  Feed("one\r\ntwo\x1b[10;10Hthree\x1b[44m\x1b[2J");
  EXPECT_EQ(ScreenColumn(), 1);
  EXPECT_EQ(ScreenRow(), 1);
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Attr(40, row), 0x17) << row;
  }
}

TEST_F(EmulatorTest, AnsiShowsAVtModeSequenceAsText) {
  // ANSI mode does not take "?" as part of a sequence, so the text from there on is shown, with
  // the final letter in upper case. Three characters leave the cursor in column 4.
  Feed("\x1b[?7h");
  EXPECT_EQ(Row(1), "?7H");
  EXPECT_EQ(ScreenColumn(), 4);
}

TEST_F(EmulatorTest, BoldRedIsBrightRed) {
  // Red is 4 and bold adds 8, giving 0x0C. The reset in between returns to 7 on 0, so Z gets its
  // colour and its brightness from two separate sequences.
  Feed("\x1b[1;31mX\x1b[0mY\x1b[31m\x1b[1mZ");
  EXPECT_EQ(Attr(1, 1), 0x0C);
  EXPECT_EQ(Attr(2, 1), 0x07);
  EXPECT_EQ(Attr(3, 1), 0x0C);  // bold after the colour brightens it too
}

struct WrapCase {
  const char* name;
  bool autoLinefeed;
  const char* after;  // what follows the character written in column 80
  int column, row;    // where "B" lands
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapTest : public EmulatorTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapTest, ColumnEightyWrapsAtOnceAndSwallowsOneLineFeed) {
  // This has to be set in the test body, because SetUp has just put the derived settings back to
  // their defaults.
  config::derived.autoLinefeed = GetParam().autoLinefeed;
  // Writing A in column 80 moves the cursor to column 1 of row 4 at once, not when the next
  // character comes. A host that ends a full line with its own line feed would then skip a row, so
  // the first line feed after the wrap is dropped.
  Feed("\x1b[3;80HA");
  EXPECT_EQ(Char(80, 3), 'A');
  EXPECT_EQ(ScreenColumn(), 1);
  EXPECT_EQ(ScreenRow(), 4);
  Feed(GetParam().after);
  Feed("B");
  EXPECT_EQ(Char(GetParam().column, GetParam().row), 'B');
}

// With automatic line feed on, the carriage return brings a line feed of its own, and that is the
// one swallowed. CR alone therefore stays on row 4, while the LF of a CR LF pair moves on to row
// 5.
INSTANTIATE_TEST_SUITE_P(Emulator, WrapTest,
                         ::testing::Values(WrapCase{"LfSwallowed", false, "\n", 1, 4},
                                           WrapCase{"SecondLfMoves", false, "\n\n", 1, 5},
                                           WrapCase{"CrLfWithLfOff", false, "\r\n", 1, 4},
                                           WrapCase{"CrLfWithLfOn", true, "\r\n", 1, 5},
                                           WrapCase{"CrAloneWithLfOn", true, "\r", 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatorTest, WrapWithAutoWrapOffOverwritesColumnEighty) {
  // In ANSI mode this is plain text and leaves wrapping on, so the sequence is sent again after
  // the switch to VT100. Whatever it shows at the left of row 1 lies outside the substr(78)
  // compared below.
  Feed("\x1b[?7l");
  emulation::SetMode(emulation::kVt100);
  // A lands in column 79 and B in column 80. With wrapping off the cursor stays there, so C
  // replaces B.
  Feed("\x1b[?7l\x1b[1;79HABC");
  EXPECT_EQ(Row(1).substr(78), "AC");
  EXPECT_EQ(ScreenRow(), 1);
}

TEST_F(EmulatorTest, TabFromColumn75GoesToTheNextLine) {
  // The default stops are 8 columns apart: 1, 9 and so on up to 73. From column 75 none is left on
  // the row, so in ANSI mode the tab goes to the start of the next one.
  Feed("\x1b[2;75H\t");
  EXPECT_EQ(ScreenColumn(), 1);
  EXPECT_EQ(ScreenRow(), 3);
  Feed("\x1b[2;3H\t");
  EXPECT_EQ(ScreenColumn(), 9);
}

TEST_F(EmulatorTest, TabStopsSetAndCleared) {
  WatchShownText();
  emulation::SetMode(emulation::kVt100);
  Feed("\x1b[3g\x1b[1;5H\x1bH\x1b[1;1H\t");  // all cleared, one at 5
  EXPECT_EQ(ScreenColumn(), 5);
  Feed("\t");  // none after it: the last column, as on a VT100
  EXPECT_EQ(ScreenColumn(), 80);
  EXPECT_EQ(ScreenRow(), 1);
  // The stop at column 5 is removed with the cursor standing on it, so the tab from column 1 again
  // runs to column 80.
  Feed("\x1b[1;5H\x1b[g\x1b[1;1H\t");
  EXPECT_EQ(ScreenColumn(), 80);
  // The blanks passed reach the capture.
  const std::string captured = Captured();
  // Going from column 1 to 80 passes 79 cells. Only the tail is compared, since the blanks of the
  // earlier tabs come before it.
  EXPECT_EQ(captured.substr(captured.size() - 79), std::string(79, ' '));
  // In ANSI mode the end marker is a line end.
  emulation::SetMode(emulation::kAnsi);
  // The stops stay cleared across the mode switch. The tab now fills the row with 80 blanks and
  // adds CR LF, which makes the 82 bytes compared below.
  Feed("\x1b[1;1H\t");
  EXPECT_EQ(ScreenColumn(), 1);
  EXPECT_EQ(ScreenRow(), 2);
  const std::string ansiCaptured = Captured();
  EXPECT_EQ(ansiCaptured.substr(ansiCaptured.size() - 82), std::string(80, ' ') + "\r\n");
}

TEST_F(EmulatorTest, GraphicsSetThroughG0AndG1) {
  emulation::SetMode(emulation::kVt100);
  // ESC ( loads G0 and ESC ) loads G1, while 0x0e and 0x0f choose which of the two is in use.
  // Loading G1 alone changes nothing on the screen until 0x0e, and 0x0f returns to G0, which holds
  // plain text again by then. The graphics q and x become the PC line characters 0xC4 and 0xB3.
  Feed("\x1b(0q\x1b(Bq\x1b)0\x0eqx\x0fq");
  EXPECT_EQ(Char(1, 1), 0xC4);
  EXPECT_EQ(Char(2, 1), 'q');
  EXPECT_EQ(Char(3, 1), 0xC4);
  EXPECT_EQ(Char(4, 1), 0xB3);
  EXPECT_EQ(Char(5, 1), 'q');
}

TEST_F(EmulatorTest, Vt52AddressAndIdentify) {
  emulation::SetMode(emulation::kVt52);
  // Row and column are each sent as one byte, 0x20 for the first position: 0x25 is 5 past it, so
  // row 6, and 0x2A is 10 past it, so column 11.
  Feed("\x1bY\x25\x2A");
  EXPECT_EQ(ScreenRow(), 6);
  EXPECT_EQ(ScreenColumn(), 11);
  Feed("\x1bZ");
  EXPECT_EQ(Sent(), "\x1b/Z");
  Feed("\x1bH");
  EXPECT_EQ(ScreenRow(), 1);
  // ESC < leaves VT52 for VT100, so the same ESC Z now gets the VT100 answer. Sent accumulates,
  // which is why the first answer is still in front.
  Feed("\x1b<\x1bZ");
  EXPECT_EQ(emulation::Mode(), emulation::kVt100);
  EXPECT_EQ(Sent(), "\x1b/Z\x1b[?6c");
  Feed("\x1b[?2l");
  EXPECT_EQ(emulation::Mode(), emulation::kVt52);
}

class RegionTest : public EmulatorTest {
 protected:
  // Writes each row's number into it, so that its text later tells where it came from. Rows are
  // reached by address and not by line feeds, so nothing scrolls while labelling.
  void Label() {
    for (int row = 1; row <= 24; ++row) {
      Feed("\x1b[" + std::to_string(row) + ";1H");
      Feed("row" + std::to_string(row));
    }
  }
  static void Feed(const std::string& s) { EmulatorTest::Feed(s); }
};

TEST_F(RegionTest, LineFeedsScrollOnlyTheRegion) {
  emulation::SetMode(emulation::kVt100);
  Label();
  Feed("\x1b[5;20r");
  EXPECT_EQ(emulation::RegionTop(), 5);
  EXPECT_EQ(emulation::RegionBottom(), 20);
  EXPECT_EQ(ScreenRow(), 1);  // home of the area without origin mode
  // Two line feeds on the bottom row scroll rows 5 to 20 up by two: row7 arrives in row 5, row20
  // in row 18, and rows 19 and 20 become blank. Rows 4 and 21 border the region and must not
  // change.
  Feed("\x1b[20;1H\n\n");
  EXPECT_EQ(Row(4), "row4");
  EXPECT_EQ(Row(5), "row7");
  EXPECT_EQ(Row(18), "row20");
  EXPECT_EQ(Row(19), "");
  EXPECT_EQ(Row(20), "");
  EXPECT_EQ(Row(21), "row21");
  EXPECT_EQ(ScreenRow(), 20);
  Feed("\x1b[30;40r\x1b[7;7r");  // outside the area, and a single row: ignored
  EXPECT_EQ(emulation::RegionTop(), 5);
  EXPECT_EQ(emulation::RegionBottom(), 20);
  Feed("\x1b[5;6r");  // two rows are a region, as a VT100 host expects
  EXPECT_EQ(emulation::RegionTop(), 5);
  EXPECT_EQ(emulation::RegionBottom(), 6);
  Feed("\x1b[r");  // no rows given: the whole area
  EXPECT_EQ(emulation::RegionTop(), 1);
  EXPECT_EQ(emulation::RegionBottom(), 24);
}

TEST_F(RegionTest, CursorOutsideTheRegionMovesOverTheWholeArea) {
  emulation::SetMode(emulation::kVt100);
  Label();
  Feed("\x1b[5;20r\x1b[22;1H\n");
  EXPECT_EQ(ScreenRow(), 23);
  EXPECT_EQ(Row(5), "row5");
  // The first upward move goes from row 2 to row 1 and the second stays there, because above the
  // region the limit is the top of the area.
  Feed("X\x1b[2;1HY\x1b[A\x1b[A");
  EXPECT_EQ(Char(1, 23), 'X');
  EXPECT_EQ(Char(1, 2), 'Y');
  EXPECT_EQ(ScreenRow(), 1);
  Feed("\x1b[10;1H\x1b[30A");  // inside the region an upward move stops at its top
  EXPECT_EQ(ScreenRow(), 5);
}

TEST_F(RegionTest, CursorReportIsRelativeToTheRegionWindow) {
  emulation::SetMode(emulation::kVt100);
  // Without origin mode the address counts from the top of the area, but the report counts from
  // the region's top: row 10 is reported as 10 - 5 + 1 = 6.
  Feed("\x1b[5;20r\x1b[10;3H\x1b[6n");
  EXPECT_EQ(Sent(), "\x1b[6;3R");
  ClearSent();
  Feed("\x1b[?6h\x1b[2;4H\x1b[6n");  // origin mode: positions within the region
  EXPECT_EQ(ScreenRow(), 6);
  EXPECT_EQ(Sent(), "\x1b[2;4R");
  // Row 99 is past the region, so origin mode holds the cursor on its last row, 20.
  Feed("\x1b[99;1H");
  EXPECT_EQ(ScreenRow(), 20);
}

TEST_F(RegionTest, ReverseIndexAtTheRegionTopScrollsItDown) {
  emulation::SetMode(emulation::kVt100);
  Label();
  // The cursor is already on the region's top row, so ESC M cannot move up. It pushes rows 5 to 19
  // down by one instead, and row20 is lost.
  Feed("\x1b[5;20r\x1b[5;1H\x1bM");
  EXPECT_EQ(Row(4), "row4");
  EXPECT_EQ(Row(5), "");
  EXPECT_EQ(Row(6), "row5");
  EXPECT_EQ(Row(20), "row19");
  EXPECT_EQ(Row(21), "row21");
}

TEST_F(RegionTest, InsertAndDeleteLinesStayInTheRegion) {
  emulation::SetMode(emulation::kVt100);
  Label();
  // Inserting two lines at row 10 moves row10 to row 12 and row18 to row 20; row19 and row20 drop
  // out at the region's bottom.
  Feed("\x1b[5;20r\x1b[10;1H\x1b[2L");
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(Row(12), "row10");
  EXPECT_EQ(Row(20), "row18");
  EXPECT_EQ(Row(21), "row21");
  // The cursor is still on row 10. The three deleted lines are the two blank ones and row10, so
  // row11 moves up into row 10 and rows 18 to 20 become blank.
  Feed("\x1b[3M");
  EXPECT_EQ(Row(10), "row11");
  EXPECT_EQ(Row(17), "row18");
  EXPECT_EQ(Row(18), "");
  EXPECT_EQ(Row(21), "row21");
  Feed("\x1b[60000M");  // more than there are: the rest of the region
  EXPECT_EQ(Row(10), "");
  EXPECT_EQ(Row(9), "row9");
}

TEST_F(EmulatorTest, EnqAnswerBack) {
  // With the default settings ENQ sends nothing and takes no virtual time, so the time checked at
  // the end belongs to the second ENQ alone.
  Feed("\x05");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Elapsed(), 0);
  config::settings.EQ = "ZX here";
  Feed("\x05");
  EXPECT_EQ(Sent(), "ZX here");
  // 30 units before the answer, and SendText's 10 after each of its 7 characters.
  EXPECT_EQ(Elapsed(), (30 + 7 * 10) * pc::kMillisecond);
}

struct AnswerCase {
  const char* name;
  std::uint8_t mode;
  const char* input;
  const char* answer;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTest : public EmulatorTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, Answers) {
  emulation::SetMode(GetParam().mode);
  Feed(GetParam().input);
  EXPECT_EQ(Sent(), GetParam().answer);
}

// An empty answer means that nothing may be sent: identification replies only to a missing or zero
// parameter, and the ACK needs the brace, not the bracket.
INSTANTIATE_TEST_SUITE_P(
    Emulator, AnswerTest,
    ::testing::Values(AnswerCase{"Vt100Identify", emulation::kVt100, "\x1bZ", "\x1b[?6c"},
                      AnswerCase{"DeviceAttributes", emulation::kVt100, "\x1b[c", "\x1b[?6c"},
                      AnswerCase{"DeviceAttributesZero", emulation::kVt100, "\x1b[0c", "\x1b[?6c"},
                      AnswerCase{"DeviceAttributesOther", emulation::kVt100, "\x1b[5c", ""},
                      AnswerCase{"AnsiReport", emulation::kAnsi, "\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
                      AnswerCase{"AnsiReportNeedsBracket", emulation::kAnsi, "\x1bn", ""},
                      AnswerCase{"BraceAck", emulation::kAnsi, "\x1b{b", "\x06"},
                      AnswerCase{"BracketNoAck", emulation::kAnsi, "\x1b[b", ""},
                      AnswerCase{"VtBraceAck", emulation::kVt100, "\x1b{b", "\x06"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatorTest, InsertModeAndDeleteCharacters) {
  emulation::SetMode(emulation::kVt100);
  // In insert mode X and Y push "cdef" to the right. After the mode ends the cursor is in column
  // 5, on the c, which Z then overwrites.
  Feed("abcdef\x1b[1;3H\x1b[4hXY\x1b[4l");
  EXPECT_EQ(Row(1), "abXYcdef");
  Feed("Z");
  EXPECT_EQ(Row(1), "abXYZdef");
  Feed("\x1b[?4h");  // the "?" form is not insert mode
  EXPECT_FALSE(emulation::state.insertMode);
  Feed("\x1b[1;2H\x1b[2P");
  EXPECT_EQ(Row(1), "aYZdef");
  Feed("\x1b[1;1H\x1b[99P");
  EXPECT_EQ(Row(1), "");
}

TEST_F(EmulatorTest, EraseInLineAndDisplayParts) {
  emulation::SetMode(emulation::kVt100);
  for (int row = 1; row <= 3; ++row) Feed("\x1b[" + std::to_string(row) + ";1H0123456789");
  Feed("\x1b[2;5H\x1b[K");
  EXPECT_EQ(Row(2), "0123");
  // Erasing to the left includes the cursor's own cell: from column 5 five cells go blank and
  // "56789" remains.
  Feed("\x1b[1;5H\x1b[1K");
  EXPECT_EQ(Row(1), "     56789");
  Feed("\x1b[3;3H\x1b[2K");
  EXPECT_EQ(Row(3), "");
  // The same holds for the display: row 1 goes completely, row 2 up to and including column 4, and
  // row 3 is untouched.
  Feed("\x1b[1;1H0123456789\x1b[2;1H0123456789\x1b[3;1H0123456789\x1b[2;4H\x1b[1J");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), "    456789");
  EXPECT_EQ(Row(3), "0123456789");
  Feed("\x1b[J");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(ScreenColumn(), 4);
  EXPECT_EQ(ScreenRow(), 2);
}

TEST_F(EmulatorTest, SaveAndRestoreCursorWithColours) {
  emulation::SetMode(emulation::kVt100);
  // The literals are split because C++ would read the digit after \x1b as part of the hex escape.
  // ESC 7 saves the colour with the position, so X appears in green despite the reset in between.
  Feed("\x1b[5;6H\x1b[32m\x1b" "7\x1b[0m\x1b[1;1H\x1b" "8X");
  EXPECT_EQ(Char(6, 5), 'X');
  EXPECT_EQ(Attr(6, 5), 0x02);
  emulation::SetMode(emulation::kAnsi);
  Feed("\x1b[7;8H\x1b[s\x1b[H\x1b[uY");
  EXPECT_EQ(Char(8, 7), 'Y');
}

TEST_F(EmulatorTest, UnknownFinalShowsTheTextAndSelectsColours) {
  // The text appears in the old colours, and the parameters count only from the next character on.
  // Yellow is 6 and bold adds 8, giving 0x0E.
  Feed("\x1b[1;33~");  // not a final of ANSI mode
  EXPECT_EQ(Row(1), "1;33~");
  EXPECT_EQ(Attr(1, 1), 0x07);
  Feed("x");
  EXPECT_EQ(Attr(6, 1), 0x0E);  // bold yellow
}

TEST_F(EmulatorTest, MusicSequenceEndsAtShiftOut) {
  config::settings.MM = "FALSE";
  // With music off the tune must still be consumed up to 0x0e. The text after it shows that normal
  // output has resumed.
  Feed("\x1b[MFT120L4CDE\x0eok");
  EXPECT_EQ(Row(1), "ok");
  EXPECT_TRUE(machine().speaker().tones().empty());
  EXPECT_EQ(Elapsed(), 0);
}

TEST_F(EmulatorTest, PrinterControllerAndMediaCopy) {
  emulation::SetMode(emulation::kVt100);
  // Between 5i and 4i the bytes go to the printer instead of the screen. The "?" forms below print
  // what is also shown, and ESC W to ESC X again prints only.
  Feed("a\x1b[5iprinted\r\n\x1b[4ib");
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(machine().printer().printed(), "printed\r\n");
  machine().printer().ClearPrinted();
  Feed("\x1b[?5ic\x1b[?4id");
  EXPECT_EQ(Row(1), "abcd");
  EXPECT_EQ(machine().printer().printed(), "c");
  machine().printer().ClearPrinted();
  Feed("\x1bWq\x1bXr");
  EXPECT_EQ(Row(1), "abcdr");
  EXPECT_EQ(machine().printer().printed(), "q");
  machine().printer().ClearPrinted();
  Feed("\x1b[i");
  const std::string& page = machine().printer().printed();
  // Two bytes come before the page, followed by 25 rows of 80 columns with a two-byte line end
  // each. The first row's text therefore starts at offset 2.
  ASSERT_EQ(page.size(), 2u + 25u * 82u);
  EXPECT_EQ(page.substr(2, 5), "abcdr");
}

TEST_F(EmulatorTest, PaginatedPrinting) {
  config::settings.PG = "TRUE";
  config::settings.LP = 2;
  emulation::SetMode(emulation::kVt100);
  // With two lines to a page, the form feed follows the second line feed and the count starts
  // again, so the third line brings none.
  Feed("\x1b[?5i1\n2\n3\n");
  EXPECT_EQ(machine().printer().printed(), "1\n2\n\f3\n");
}

TEST_F(EmulatorTest, ShowControlsShowsEverything) {
  WatchShownText();
  emulation::state.showControls = true;
  // ESC and CR appear as a caret and a letter and are not obeyed: A keeps the normal colour and
  // the cursor does not return. None of this reaches the capture.
  Feed("\x1b[1mA\r\xff");
  emulation::state.showControls = false;
  EXPECT_EQ(Row(1), "^[[1mA^M");
  EXPECT_EQ(Attr(1, 1), 0x07);
  EXPECT_EQ(Captured(), "");
}

TEST_F(EmulatorTest, CaptureGetsWhatIsShown) {
  WatchShownText();
  // The capture gets the text, the line end and the backspace, but neither the bold sequence nor
  // BEL.
  Feed("Hi\x1b[1mthere\x07\r\n\x08");
  EXPECT_EQ(Captured(), "Hithere\r\n\x08");
  machine().speaker().ClearTones();
  Feed("\x07");
  EXPECT_EQ(machine().speaker().tones().size(), 1u) << "BEL beeps";
}

TEST_F(EmulatorTest, HardResetAndModes) {
  emulation::SetMode(emulation::kVt100);
  // ESC = has to come before ?1h, since cursor key mode is accepted only while the keypad mode is
  // on.
  Feed("\x1b=\x1b[?1h\x1b[20h\x1b[5;10r\x1b[?6h");
  EXPECT_TRUE(emulation::state.keypadMode);
  EXPECT_TRUE(emulation::CursorKeyMode());
  EXPECT_TRUE(emulation::NewlineMode());
  EXPECT_TRUE(emulation::state.originMode);
  Feed("\x1b>");
  EXPECT_FALSE(emulation::CursorKeyMode());
  Feed("\x1b[?1h");  // only while the keypad mode is on
  EXPECT_FALSE(emulation::CursorKeyMode());
  Feed("\x1b[7;7Hx\x1b" "c");
  EXPECT_FALSE(emulation::NewlineMode());
  EXPECT_FALSE(emulation::state.originMode);
  EXPECT_EQ(emulation::RegionTop(), 1);
  EXPECT_EQ(emulation::RegionBottom(), 24);
  EXPECT_EQ(Row(11), "");
  EXPECT_EQ(ScreenRow(), 1);
}

TEST_F(EmulatorTest, NewlineModeMakesLfACarriageReturnToo) {
  emulation::SetMode(emulation::kVt100);
  // Before 20h a line feed keeps the column, so "cd" starts in column 3. After it the line feed
  // also returns to column 1, where "gh" lands.
  Feed("ab\ncd\x1b[20hef\ngh");
  EXPECT_EQ(Row(2), "  cdef");
  EXPECT_EQ(Row(3), "gh");
}

}  // namespace
}  // namespace zx::testing

namespace zx::testing {
namespace {

// The bytes are a std::string because they are built at run time and may contain zero bytes, which
// would cut a C string short.
struct BadInput {
  const char* name;
  std::string bytes;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A linear congruential generator: the same seed gives the same bytes, so a failure can be
// repeated. Bits 16 to 23 are used because the low bits of such a generator repeat after a short
// period. Seed 1 gives x = 1103527590, whose first byte is 0xC6.
std::string RandomBytes(unsigned seed, int n) {
  std::string out;
  unsigned x = seed;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>(x >> 16);
  }
  return out;
}

class BadInputTest : public EmulatorTest, public ::testing::WithParamInterface<std::tuple<BadInput, int>> {};

TEST_P(BadInputTest, CursorStaysOnTheTerminalArea) {
  emulation::SetMode(static_cast<std::uint8_t>(std::get<1>(GetParam())));
  config::settings.MM = "FALSE";
  // The cursor is checked after each byte, and ASSERT stops at the first one that puts it outside
  // the area.
  for (char c : std::get<0>(GetParam()).bytes) {
    emulation::EmulateChar(static_cast<std::uint8_t>(c));
    ASSERT_GE(ScreenColumn(), 1);
    ASSERT_LE(ScreenColumn(), 80);
    ASSERT_GE(ScreenRow(), 1);
    ASSERT_LE(ScreenRow(), 24);
  }
  // After a reset the emulator works as before.
  Reset();
  // Reset has also dropped any half-read sequence. Without that, input such as the unterminated
  // one could swallow these two letters.
  Feed("ok");
  EXPECT_EQ(Row(1).substr(0, 2), "ok");
}

// Seven inputs in three modes make 21 tests, named like RandomBytesMode2. The value 70000 does not
// fit in 16 bits, and the VT52 addresses lie both above and below the valid range.
INSTANTIATE_TEST_SUITE_P(
    Emulator, BadInputTest,
    ::testing::Combine(
        ::testing::Values(BadInput{"TenThousandParameters", "\x1b[" + Repeat("1;", 10000) + "H"},
                          BadInput{"HugeParameters", "\x1b[70000;70000H\x1b[70000B\x1b[70000C\x1b[70000L\x1b[70000M"
                                                     "\x1b[70000P\x1b[70000;70000r\x1b[70000J\x1b[6n"},
                          BadInput{"Unterminated", "\x1b[" + Repeat("1", 5000)},
                          BadInput{"NestedEscapes", Repeat("\x1b[1;\x1b", 300)},
                          BadInput{"Vt52AddressOutOfRange", "\x1bY\x7f\xff\x1bY\x01\x02"},
                          BadInput{"RandomBytes", RandomBytes(1, 20000)},
                          BadInput{"RandomEscapes", Repeat("\x1b", 1) + RandomBytes(2, 20000)}),
        ::testing::Values(0, 1, 2)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "Mode" + std::to_string(std::get<1>(info.param)); });

}  // namespace
}  // namespace zx::testing

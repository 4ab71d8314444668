// VT100 emulation as a Unix host uses it (TERM=vt100, vttest): the deferred wrap at the last column,
// sequences this terminal does not do are consumed, controls inside sequences act, the status and tab
// reports and clears, the character sets kept with the cursor, the column-mode switch.
#include <string>

#include "emulation/emulator_fixture.h"

namespace zx::testing {
namespace {

// Each test starts in VT100 mode, set once the base fixture is up. The loops below call Reset()
// between cases without setting the mode again, so they count on Reset() keeping it.
class Vt100Host : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    emulation::SetMode(emulation::kVt100);
  }
};

// Each case starts with "A" in column 80 and the wrap still pending, so the cell where "B" lands
// tells whether the stream kept the wrap or dropped it.
struct WrapCase {
  const char* name;
  const char* stream;  // after "ESC [ 3 ; 80 H A"
  int column, row;     // where "B" lands
};

TEST_F(Vt100Host, TheLastColumnWrapsOnTheNextPrintableCharacterOnly) {
  // The LF case shows the difference best: LF goes to row 4 in column 80 and "B" is written there,
  // while a wrap still pending would put it at column 1 of row 5. Colours and character sets do
  // not move the cursor, so they leave the wrap alone.
  const WrapCase cases[] = {
      {"next character wraps", "B", 1, 4},
      {"CR LF after it moves one line, nothing is swallowed", "\r\nB", 1, 4},
      {"LF keeps the column and forgets the wrap", "\nB", 80, 4},
      {"a cursor position forgets the wrap", "\x1b[3;80HB", 80, 3},
      {"backspace forgets the wrap", "\bB", 79, 3},
      {"colours keep the wrap", "\x1b[1mB", 1, 4},
      {"a character set keeps the wrap", "\x1b(BB", 1, 4},
  };
  for (const WrapCase& c : cases) {
    // Several cases expect "B" in the same cell, so one left over from the case before would hide
    // a failure.
    Reset();
    Feed("\x1b[3;80HA");
    EXPECT_EQ(Char(80, 3), 'A') << c.name;
    // The pending wrap does not show in the position: the cursor still reports column 80, not 81
    // and not the next row.
    EXPECT_EQ(ScreenColumn(), 80) << c.name;
    EXPECT_EQ(ScreenRow(), 3) << c.name;
    Feed(c.stream);
    EXPECT_EQ(Char(c.column, c.row), 'B') << c.name;
  }
}

TEST_F(Vt100Host, ACharacterInTheBottomRightCornerDoesNotScroll) {
  // Writing column 80 of row 24 only leaves a wrap pending. A terminal that wrapped at once would
  // scroll here and lose "top".
  Feed("\x1b[1;1Htop\x1b[24;80HX");
  EXPECT_EQ(Row(1), "top");
  EXPECT_EQ(Char(80, 24), 'X');
  Feed("Y");  // now the wrap happens, and the screen scrolls
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Char(80, 23), 'X');
  EXPECT_EQ(Row(24), "Y");
}

TEST_F(Vt100Host, SequencesThisTerminalDoesNotDoAreConsumedAndIgnored) {
  // The list mixes private markers, intermediate bytes and finals without an action. A parser that
  // stops at the intermediate would print the rest, such as the "B" of ESC * B.
  for (const char* stream : {"\x1b[0x", "\x1b[1x", "\x1b#6", "\x1b#3", "\x1b*B", "\x1b+0", "\x1b(1", "\x1b)2",
                             "\x1b[2@", "\x1b[>c", "\x1b[>0c", "\x1b[?2004h", "\x1b[?25l", "\x1b[=5h", "\x1b[2 q",
                             "\x1b[1;2$p", "\x1b[Z", "\x1b[2I", "\x1b%G", "\x1bN", "\x1bo"}) {
    Reset();
    ClearSent();
    Feed("ab");
    Feed(stream);
    // "ok" right behind "ab" shows that no byte was printed, the cursor did not move and the
    // parser is back to plain text. Both letters are also line-drawing codes, so a wrongly
    // selected graphics set would show.
    Feed("ok");
    EXPECT_EQ(Row(1), "abok") << ::testing::PrintToString(std::string(stream));
    EXPECT_EQ(Row(2), "") << ::testing::PrintToString(std::string(stream));
    EXPECT_EQ(Sent(), "") << ::testing::PrintToString(std::string(stream));
  }
}

TEST_F(Vt100Host, TheAlignmentPatternFillsTheScreenWithE) {
  // The region and the cursor are set away from their defaults first, so the checks prove that the
  // pattern ignores the margins, homes the cursor and resets the region.
  Feed("\x1b[5;10r\x1b[12;40H\x1b#8");
  for (int row : {1, 12, 24}) EXPECT_EQ(Row(row), std::string(80, 'E')) << row;
  EXPECT_EQ(ScreenColumn(), 1);
  EXPECT_EQ(ScreenRow(), 1);
  EXPECT_EQ(emulation::RegionTop(), 1);
  EXPECT_EQ(emulation::RegionBottom(), 24);
}

TEST_F(Vt100Host, StatusReportsAnswerAsAVt100Does) {
  Feed("\x1b[5n");
  EXPECT_EQ(Sent(), "\x1b[0n");
  ClearSent();
  Feed("\x1b[3;7H\x1b[6n");
  EXPECT_EQ(Sent(), "\x1b[3;7R");
  ClearSent();
  // Both forms of the request go out before the check, so the two equal answers must be queued one
  // behind the other.
  Feed("\x1b[c\x1b[0c");
  EXPECT_EQ(Sent(), "\x1b[?6c\x1b[?6c");
}

TEST_F(Vt100Host, TabClearActsOnlyFor0And3) {
  // Gives the first tab stop right of column 1. With the default stops every 8 columns that is 9,
  // then 17 and 25 as the steps below remove stops; nothing is reset in between.
  const auto tabFrom1 = [this] {
    Feed("\x1b[1;1H\t");
    return ScreenColumn();
  };
  // The cursor stands on the stop at column 9, so a 1 or 2 taken for 0 would clear it and the tab
  // would reach 17.
  Feed("\x1b[1;9H\x1b[1g\x1b[2g");
  EXPECT_EQ(tabFrom1(), 9) << "1 and 2 clear no stops";
  Feed("\x1b[1;9H\x1b[0g");
  EXPECT_EQ(tabFrom1(), 17) << "0 clears the stop at the cursor";
  Feed("\x1b[1;17H\x1b[g");
  EXPECT_EQ(tabFrom1(), 25) << "no parameter is 0";
  Feed("\x1b[3g");
  Feed("\x1b[1;1H\t");
  EXPECT_EQ(ScreenColumn(), 80) << "3 clears them all: the tab goes to the last column";
}

TEST_F(Vt100Host, ControlsInsideASequenceActAndTheSequenceGoesOn) {
  struct Case {
    const char* name;
    const char* stream;
    const char* row1;
    const char* row2;
  };
  // A control acts at once and the parameters read so far stay. In the first case the cursor is at
  // column 3 after "AB", the backspace takes it to 2, the finished move by 2 to 4, and "x" lands
  // there.
  const Case cases[] = {
      // vttest's test: the same line written with controls inside the moves.
      {"backspace inside a cursor move", "AB\x1b[2\bCx", "AB x", ""},
      {"carriage return inside a cursor move", "AB\x1b[\r2Cx", "ABx", ""},
      {"line feed inside a cursor position", "A\x1b[1;\n5Hx", "A   x", ""},
      {"vertical tab inside a cursor up", "\x1b[2;1HA\x1b[\x0b" "1Ax", "", "Ax"},
      {"ESC starts a new sequence", "AB\x1b[12\x1b[1;6Hx", "AB   x", ""},
      {"CAN cancels the sequence", "AB\x1b[1\x18" "Dx", "ABDx", ""},
  };
  for (const Case& c : cases) {
    Reset();
    Feed(c.stream);
    EXPECT_EQ(Row(1), c.row1) << c.name;
    EXPECT_EQ(Row(2), c.row2) << c.name;
  }
}

TEST_F(Vt100Host, SaveAndRestoreCursorKeepTheCharacterSets) {
  // G0 graphics is saved, then the sets are swapped and G1 made active. Restoring only the sets or
  // only the active one would select ASCII and show a plain "q". The literals are split because a
  // hex escape would swallow the digit behind it.
  Feed("\x1b(0\x1b)B\x1b" "7\x1b(B\x1b)0\x0e\x1b" "8q");
  EXPECT_EQ(Char(1, 1), 0xC4) << "G0 graphics and G0 active again";
  // The same with ESC [ s and ESC [ u, now with G1 active when saved. The cursor was saved at
  // column 2, so "q" lands there.
  Feed("\x1b(B\x1b)0\x0e\x1b[s\x0f\x1b)B\x1b[uq");
  EXPECT_EQ(Char(2, 1), 0xC4) << "G1 graphics and G1 active again";
}

TEST_F(Vt100Host, TheColumnModeSwitchClearsTheScreen) {
  for (const char* stream : {"\x1b[?3h", "\x1b[?3l"}) {
    Reset();
    Feed("\x1b[5;10r\x1b[7;7Htext");
    Feed(stream);
    EXPECT_EQ(Row(7), "") << ::testing::PrintToString(std::string(stream));
    EXPECT_EQ(ScreenRow(), 1);
    EXPECT_EQ(ScreenColumn(), 1);
    EXPECT_EQ(emulation::RegionBottom(), 24);
  }
  Reset();
  Feed("\x1b[7;7Htext\x1b[3h");
  EXPECT_EQ(Row(7), "      text") << "without ? it is not the column mode";
}

TEST_F(Vt100Host, ATwoLineRegionScrollsOnItsOwn) {
  for (int row = 1; row <= 24; ++row) Feed("\x1b[" + std::to_string(row) + ";1Hrow" + std::to_string(row));
  // A line feed on the bottom margin scrolls rows 12 and 13 alone: "row12" is lost, "row13" moves
  // up, and "new" takes row 13, still in column 1.
  Feed("\x1b[12;13r\x1b[13;1H\nnew");
  EXPECT_EQ(Row(11), "row11");
  EXPECT_EQ(Row(12), "row13");
  EXPECT_EQ(Row(13), "new");
  EXPECT_EQ(Row(14), "row14");
}

TEST_F(Vt100Host, EraseInDisplayIgnoresTheMarginsAndLeavesTheCursor) {
  // With origin mode on, row 2 counts from the top margin: 12 + 2 - 1 = 13. After "in" from column
  // 5 the cursor is at column 7, where the erase must leave it.
  Feed("\x1b[1;1Htop\x1b[24;1Hbottom\x1b[12;13r\x1b[?6h\x1b[2;5Hin");
  ASSERT_EQ(Row(13), "    in");
  Feed("\x1b[2J");
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(13), "");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(ScreenRow(), 13);
  EXPECT_EQ(ScreenColumn(), 7);
  // Origin mode is still on for the "x", so it goes to row 12, where the last erase must remove
  // it.
  Feed("\x1b[1;1Hx\x1b[?6l\x1b[5;1Hy\x1b[12;1H\x1b[J");
  EXPECT_EQ(Row(5), "y") << "above the cursor stays";
  EXPECT_EQ(Row(12), "");
}

TEST_F(Vt100Host, NextLineIsCarriageReturnAndLineFeed) {
  Feed("\x1b[3;10HA\x1b" "EB");
  EXPECT_EQ(Char(1, 4), 'B');
}

TEST_F(Vt100Host, WhatTheVt102TerminfoEntrySendsIsNeverShownAsText) {
  // The string capabilities of `infocmp vt102` (padding left out), each between two marks.
  for (const char* cap : {"\x1b[H\x1b[J", "\x1b[5;20r", "\x1b[3D", "\b", "\x1b[3B", "\n", "\x1b[3C", "\x1b[C",
                          "\x1b[5;7H", "\x1b[3A", "\x1b[A", "\x1b[P", "\x1b[M", "\x1b[J", "\x1b[K", "\x1b[1K",
                          "\x1b(B\x1b)0", "\x1b[H", "\x1bH", "\x1b[L", "\x1b[0i", "\x1b[4i", "\x1b[5i\x1b[4i",
                          "\x1b" "8", "\x1b[7m", "\x0f", "\x1b[?7l", "\x1b[4l", "\x1b[?1l\x1b>", "\x1b[m",
                          "\x1b<\x1b>\x1b[?3;4;5l\x1b[?7;8h\x1b[r", "\x1b" "7", "\x1b[0;1;4;7;5m\x0e",
                          "\x1b[m\x0f", "\x0e", "\x1b[?7h", "\x1b[4h", "\x1b[?1h\x1b=", "\x1b[4m", "\x1b[3g",
                          "\x1b[1m", "\x1b[5m", "\x1bM", "\x1b[6n", "\x1bZ"}) {
    Reset();
    ClearSent();
    Feed("\x1b[12;1H<");
    Feed(cap);
    // The capability may have left graphics, attributes or insert mode on. These are undone first,
    // so that the second mark is a plain ">" at column 40.
    Feed("\x0f\x1b[m\x1b[4l\x1b[12;40H>");
    std::string shown;  // what is on the screen besides the marks (the first may be erased, or moved)
    for (int row = 1; row <= 24; ++row)
      for (char c : Row(row))
        if (c != ' ' && c != '<' && c != '>') shown += c;
    EXPECT_EQ(shown, "") << ::testing::PrintToString(std::string(cap));
    EXPECT_EQ(Char(40, 12), '>') << ::testing::PrintToString(std::string(cap));
  }
}

TEST_F(Vt100Host, AnsiModeKeepsItsOwnRules) {
  emulation::SetMode(emulation::kAnsi);
  Feed("\x1b[3;80HA");
  EXPECT_EQ(ScreenColumn(), 1) << "ANSI art wraps at once";
  EXPECT_EQ(ScreenRow(), 4);
  Reset();
  // The text starts after ESC [ and the final letter comes out as a capital, hence "?7H" for a
  // lower-case h.
  Feed("\x1b[?7h");
  EXPECT_EQ(Row(1), "?7H") << "an unknown final still shows its text in ANSI mode";
}

}  // namespace
}  // namespace zx::testing

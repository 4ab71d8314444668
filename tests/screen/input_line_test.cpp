/*
 * Checks a one-line text editor, and the prompts built around it, by queueing keystrokes on an
 * emulated keyboard and then calling the editor, which reads them until one ends the input. The
 * buffer goes in holding the old text and comes out edited. Results are judged by the buffer, the
 * end key and the cells left on the screen. Keys are queued before the call because the test
 * cannot act while the editor runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/input_line.h"
#include "screen/print_marked.h"
#include "screen/questions.h"
#include "screen/screen_fixture.h"

namespace zx::screen {
namespace {

using pc::KeyStroke;
namespace scan = pc::scan;

class InputLineTest : public testing::ScreenTest {
 protected:
  // "ABC" shown at column 5 of row 3 with the cursor after it, then the keys, then InputLine.
  int Edit(const std::vector<KeyStroke>& keys, char* buffer, int maximum = 10, InputEnd ends = InputEnd::kEnterOnly) {
    ShowAt(5, 3, buffer);
    // The list needs a key that ends the input, or the call below has nothing to return on.
    for (const KeyStroke& k : keys) Press(k);
    return InputLine(buffer, maximum, static_cast<int>(std::strlen(buffer)), ends);
  }
  static KeyStroke Key(char c) { return *host::StrokeForAscii(static_cast<std::uint8_t>(c)); }
  static KeyStroke Enter() { return Key('\r'); }
};

struct EditCase {
  const char* name;
  std::vector<KeyStroke> keys;
  const char* result;
  int endKey;
};

TEST_F(InputLineTest, EditingKeys) {
  const KeyStroke left = Grey(scan::kLeft), right = Grey(scan::kRight), home = Grey(scan::kHome),
                  end = Grey(scan::kEnd), del = Grey(scan::kDel), ins = Grey(scan::kIns);
  const KeyStroke ctrlEnd = Grey(scan::kEnd, true), ctrlHome = Grey(scan::kHome, true);
  const KeyStroke bs = Key('\b'), up = Grey(scan::kUp), down = Grey(scan::kDown);
  // The first key decides: a plain character or Backspace discards the old text, an editing key
  // keeps it. Left then 'D' overwrites the C, giving ABD; Home and five Rights stop just after the
  // C, so 'D' is appended.
  const EditCase cases[] = {
      {"first plain key replaces the text", {Key('D'), Enter()}, "D", 13},
      {"an editing key first keeps it", {left, Key('D'), Enter()}, "ABD", 13},
      {"Up ends like Enter", {up, Key('x')}, "ABC", 13},
      {"Down ends like Enter", {down}, "ABC", 13},
      {"Home then overwrite", {home, Key('X'), Enter()}, "XBC", 13},
      {"insert mode inserts", {home, ins, Key('X'), Key('Y'), Enter()}, "XYABC", 13},
      {"Ins toggles back to overwrite", {home, ins, ins, Key('X'), Enter()}, "XBC", 13},
      {"Del deletes under the cursor", {home, right, del, Enter()}, "AC", 13},
      {"Del at the end does nothing", {end, del, Enter()}, "ABC", 13},
      {"Backspace after an editing key", {left, bs, Enter()}, "AC", 13},
      {"Backspace first clears the text", {bs, Key('Z'), Enter()}, "Z", 13},
      {"Ctrl-End deletes to the end", {left, left, ctrlEnd, Enter()}, "A", 13},
      {"Ctrl-Home deletes the line", {ctrlHome, Key('Q'), Enter()}, "Q", 13},
      {"Right stops one past the end", {home, right, right, right, right, right, Key('D'), Enter()}, "ABCD", 13},
      {"Left stops at the start", {home, left, left, Key('Z'), Enter()}, "ZBC", 13},
      {"typing past the end appends", {end, Key('D'), Key('E'), Enter()}, "ABCDE", 13},
      {"Esc is ignored unless allowed", {Key('\x1b'), left, Key('D'), Enter()}, "ABD", 13},
  };
  // The drain at the end of each pass removes keys the editor left unread, such as the 'x' after
  // Up; the next case would otherwise take it as its first key.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16] = "ABC";
    EXPECT_EQ(Edit(c.keys, buffer), c.endKey);
    EXPECT_STREQ(buffer, c.result);
    EXPECT_EQ(inputEndKey, c.endKey);
    while (KeyPending()) ReadKeyCode();
  }
}

// The buffer carries over between the calls. With a maximum of 4 the 'E' is dropped, and a full
// field refuses an insert instead of pushing the D out.
TEST_F(InputLineTest, TheMaximumLengthHoldsInBothModes) {
  char buffer[8] = "ABC";
  Edit({Grey(scan::kEnd), Key('D'), Key('E'), Enter()}, buffer, 4);
  EXPECT_STREQ(buffer, "ABCD");
  Edit({Grey(scan::kHome), Grey(scan::kIns), Key('X'), Enter()}, buffer, 4);
  EXPECT_STREQ(buffer, "ABCD");
  Edit({Grey(scan::kHome), Key('X'), Enter()}, buffer, 4);  // overwrite still works at the maximum
  EXPECT_STREQ(buffer, "XBCD");
}

// Esc is not an undo: the 'Z' typed before it stays. Tab as the first key ends the input without
// replacing the text.
TEST_F(InputLineTest, EscAndTabEndTheInputWhenAllowedAndKeepTheText) {
  char buffer[16] = "ABC";
  EXPECT_EQ(Edit({Grey(scan::kLeft), Key('Z'), Key('\x1b')}, buffer, 10, InputEnd::kEnterEscTab), 27);
  EXPECT_STREQ(buffer, "ABZ");
  EXPECT_EQ(Edit({Key('\t')}, buffer, 10, InputEnd::kEnterEscTab), 9);
  EXPECT_STREQ(buffer, "ABZ");
}

TEST_F(InputLineTest, TheScreenFollowsTheText) {
  char buffer[16] = "ABCD";
  Edit({Grey(scan::kHome), Grey(scan::kDel), Enter()}, buffer);
  EXPECT_EQ(RowText(3, 5, 9), "BCD  ");
  EXPECT_EQ(WhereX(), 5);  // the cursor stayed at the start of the field
  Edit({Key('x'), Enter()}, buffer);  // the old text is wiped from the screen too
  EXPECT_EQ(RowText(3, 5, 9), "x    ");
}

TEST_F(InputLineTest, AFieldAtTheWindowsEdgeNeitherWrapsNorScrolls) {
  WindowOpen(10, 10, 20, 12, "");  // inside: columns 11..19, one row
  // Window coordinates: this is screen column 11 of row 11. The field shows nine columns, so Z and
  // W, the last of eleven characters, reach the buffer but not the screen.
  ShowAt(1, 1, "ABCDEFG");
  const std::uint16_t frameBelow = CellAt(11, 12);
  Press(Grey(scan::kEnd));
  for (char c : std::string("XYZW")) Press(Key(c));
  Press(Enter());
  char buffer[16] = "ABCDEFG";
  InputLine(buffer, 12, 7);
  EXPECT_STREQ(buffer, "ABCDEFGXYZW");
  EXPECT_EQ(RowText(11, 11, 19), "ABCDEFGXY");
  EXPECT_EQ(CellAt(11, 12), frameBelow);
}

TEST_F(InputLineTest, VariantsPositionStartEmptyPromptAndReadNumbers) {
  char buffer[16] = "old";
  Press(Key('n'));
  Press(Key('\x1b'));
  // True reports Esc, false in the calls below reports Enter; the typed text is kept in both
  // cases.
  EXPECT_TRUE(InputNewLine(buffer, 10, 0));
  EXPECT_STREQ(buffer, "n");

  std::strcpy(buffer, "name");
  ShowAt(1, 5, "File: name");
  Press(Key('s'));
  Press(Enter());
  EXPECT_FALSE(InputLineAt(7, 5, buffer, 10, 0));  // cursor at the start of the shown name
  EXPECT_STREQ(buffer, "s");

  std::strcpy(buffer, "abc");
  GotoXY(1, 7);
  Press(Grey(scan::kEnd));
  Press(Key('d'));
  Press(Enter());
  EXPECT_FALSE(PromptAndInput("Name: ", buffer, 10, 0));
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(RowText(7, 1, 10), "Name: abcd");

  long number = 42;
  GotoXY(1, 9);
  Press(Key('1'));
  Press(Key('7'));
  Press(Enter());
  InputNumber(number, 2);
  EXPECT_EQ(number, 17);
  GotoXY(1, 9);
  // Emptying the field gives 0, not the old 17.
  Press(Grey(scan::kHome, true));
  Press(Enter());
  InputNumber(number, 2);
  EXPECT_EQ(number, 0);
}

// Brackets are printed in the colour of what they enclose; a percent sign takes no cell, so nine
// characters fill seven. The first percent adds bit 7 to the highlight, 0x2E to 0xAE, and the
// second removes it without going back to 0x16.
TEST_F(InputLineTest, PrintMarkedColoursTheMarksAndRestoresTheColours) {
  config::settings.OF = 6;
  config::settings.OB = 1;
  config::settings.HF = 14;
  config::settings.HB = 2;
  SetColours(3, 4);
  PrintMarkedAt(1, 2, "a[b]c%d%e");
  const std::uint16_t expected[] = {0x1600 | 'a', 0x2E00 | '[', 0x2E00 | 'b', 0x2E00 | ']',
                                    0x1600 | 'c', 0xAE00 | 'd', 0x2E00 | 'e'};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(CellAt(1 + i, 2), expected[i]) << i;
  EXPECT_EQ(CellAt(8, 2) & 0xFF, ' ');
  EXPECT_EQ(foregroundColour(), 3);
  EXPECT_EQ(backgroundColour(), 4);
}

TEST_F(InputLineTest, AskYesNoWaitsForYNOrEscAtOnePlace) {
  ShowAt(1, 4, "Continue? xxxxx");
  GotoXY(11, 4);
  Press(Key('q'));
  Press(Grey(scan::kLeft));  // an extended key is no answer (its lead byte is ESC)
  Press(Key('y'));
  // 'q' and both codes of Left are skipped. The answer comes back in upper case, and its echo
  // replaces the x's left after the cursor.
  EXPECT_EQ(AskYesNo(), 'Y');
  EXPECT_EQ(RowText(4, 1, 15), "Continue? Y    ");
  Press(Key('\x1b'));
  EXPECT_EQ(AskYesNo(), 27);
}

}  // namespace
}  // namespace zx::screen

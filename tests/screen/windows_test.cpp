/*
 * Opens and closes framed windows on an emulated screen and checks cells, cursor, text window and
 * speaker tones. Windows form a stack: opening saves what lies beneath and closing puts it back,
 * so many tests take a snapshot with Cells, open, close and compare. FillPattern makes
 * neighbouring cells differ, so a restore shifted by one cell shows up. Tones pile up on the
 * speaker until ClearTones, which has to run before they are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/terminal_loop.h"
#include "emulation/emulator_state.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/full_screen.h"
#include "screen/windows.h"
#include "screen/screen_fixture.h"

namespace zx::screen {
namespace {

using testing::ScreenTest;

struct ToneCall {
  int hz, units;
};

class WindowsTest : public ScreenTest {
 protected:
  WindowsTest() { machine().speaker().ClearTones(); }
  // The speaker's tones so far, in whole hertz and delay units (milliseconds).
  std::vector<ToneCall> Tones() {
    // The division cuts to whole milliseconds, so a tone shorter than one has 0 units.
    std::vector<ToneCall> out;
    for (const pc::ToneEvent& t : machine().speaker().tones())
      out.push_back({static_cast<int>(std::lround(t.hz)), static_cast<int>((t.end - t.start) / pc::kMillisecond)});
    return out;
  }
};

class WindowsBothPaths : public WindowsTest, public ::testing::WithParamInterface<const char*> {};

// The rectangles overlap, touch the screen's edges and go down to 3 by 3 cells and to 2 by 2,
// which has no inside; the text overflows the small ones and scrolls. Each window saves a picture
// that includes the earlier ones, so the screen comes back right when they close in reverse order.
TEST_P(WindowsBothPaths, TenNestedWindowsRestoreEveryCellAttributeCursorAndTextWindow) {
  config::settings.SO = GetParam();
  config::settings.EW = "TRUE";
  FillPattern();
  SetTextWindow(1, 1, 80, 24);
  GotoXY(17, 9);
  const std::vector<std::uint16_t> before = Cells();
  const int rects[10][4] = {{1, 1, 80, 25}, {5, 3, 60, 20}, {70, 20, 80, 25}, {2, 2, 4, 4},  {10, 10, 40, 12},
                            {1, 24, 80, 25}, {30, 1, 50, 25}, {3, 5, 78, 9},  {40, 12, 41, 13}, {60, 2, 79, 24}};
  for (int i = 0; i < 10; ++i) {
    WindowOpen(rects[i][0], rects[i][1], rects[i][2], rects[i][3], i % 2 ? "A title" : "");
    PutText("some text inside that wraps and scrolls the window\nline two\nline three\nline four");
  }
  EXPECT_EQ(windowDepth, 10);
  WindowCloseAll();
  EXPECT_EQ(windowDepth, 0);
  EXPECT_EQ(Cells(), before);
  EXPECT_EQ(WhereX(), 17);
  EXPECT_EQ(WhereY(), 9);
  const TextWindow w = textWindow();
  EXPECT_EQ(w.top, 1);
  EXPECT_EQ(w.bottom, 24);
}

INSTANTIATE_TEST_SUITE_P(DirectAndBios, WindowsBothPaths, ::testing::Values("FALSE", "TRUE"));

TEST_F(WindowsTest, OpenDrawsTheFrameAndMakesTheInsideTheTextWindow) {
  config::settings.WF = 15;
  config::settings.WB = 1;
  config::settings.WR = 14;
  config::settings.WS = 4;
  WindowOpen(10, 5, 20, 8, "");
  // An attribute holds the background in its high half and the foreground in its low half: 4 and
  // 14 make 0x4E for the frame, 1 and 15 make 0x1F for the inside.
  EXPECT_EQ(CellAt(10, 5), 0x4E00 | 0xD5);
  EXPECT_EQ(CellAt(20, 5), 0x4E00 | 0xB8);
  EXPECT_EQ(CellAt(15, 5), 0x4E00 | 0xCD);
  EXPECT_EQ(CellAt(10, 8), 0x4E00 | 0xD4);
  EXPECT_EQ(CellAt(20, 8), 0x4E00 | 0xBE);
  EXPECT_EQ(CellAt(10, 6), 0x4E00 | 0xB3);
  EXPECT_EQ(CellAt(20, 7), 0x4E00 | 0xB3);
  EXPECT_EQ(CellAt(11, 6), 0x1F00 | ' ');
  const TextWindow w = textWindow();
  EXPECT_EQ(w.left, 11);
  EXPECT_EQ(w.top, 6);
  EXPECT_EQ(w.right, 19);
  EXPECT_EQ(w.bottom, 7);
  EXPECT_EQ(currentAttribute(), 0x1F);
  EXPECT_EQ(windowState.left, 11);
  EXPECT_EQ(windowState.bottom, 7);
}

// The last corner falls on the screen's last cell, where ordinary output would move on and scroll;
// that would carry the top-left corner away and disturb row 25.
TEST_F(WindowsTest, AWholeScreenWindowDoesNotScrollWhenItsLastCornerIsDrawn) {
  WindowOpen(1, 1, 80, 25, "Full");
  EXPECT_EQ(CellAt(1, 1) & 0xFF, 0xD5);
  EXPECT_EQ(CellAt(80, 25) & 0xFF, 0xBE);
  EXPECT_EQ(CellAt(1, 25) & 0xFF, 0xD4);
}

struct TitleCase {
  int left, right;
  const char* title;
  int start;  // column of the 0x11 before the title
};

TEST_F(WindowsTest, TitlesAreCentredByOneRuleEvenWhenLongerThanTheWindow) {
  // The shown string starts at left + (right - left - length - 3) / 2, so "Help" starts at 10 + 33
  // / 2 = 26. Negative halves are cut towards zero: 10 + -13 / 2 = 4, left of the frame. The last
  // title would start at -12, so the check below skips columns off the screen.
  const TitleCase cases[] = {
      {10, 50, "Help", 10 + (40 - 4 - 3) / 2},
      {10, 20, "A title far too long", 10 + (10 - 20 - 3) / 2},  // left of the frame
      {1, 5, "Longer than the screen side", 1 + (4 - 27 - 3) / 2},  // partly off the screen
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.title);
    ClearWindow();
    WindowOpen(c.left, 3, c.right, 6, c.title);
    const std::string shown = std::string("\x11 ") + c.title + " \x10";
    for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
      const int col = c.start + i;
      if (col < 1 || col > 80) continue;
      EXPECT_EQ(CellAt(col, 3) & 0xFF, static_cast<std::uint8_t>(shown[static_cast<std::size_t>(i)])) << col;
    }
    WindowClose();
  }
}

// The plain window is the reference for the animated one. Heights 1 and 2 have no inside, and at
// height 1 top and bottom share a row.
TEST_F(WindowsTest, ExplodingWindowsEndInTheRequestedFrameAndStayInsideIt) {
  for (int height = 1; height <= 6; ++height) {
    SCOPED_TRACE(height);
    const int top = 10, bottom = top + height - 1;
    FillPattern();
    const std::vector<std::uint16_t> before = Cells();
    config::settings.EW = "FALSE";
    WindowOpen(20, top, 50, bottom, "T");
    const std::vector<std::uint16_t> plain = Cells();
    WindowClose();
    // Stops here if the first close left damage, as the comparisons below need the same starting
    // screen.
    ASSERT_EQ(Cells(), before);
    config::settings.EW = "TRUE";
    WindowOpen(20, top, 50, bottom, "T");
    EXPECT_EQ(Cells(), plain);  // the same final frame, and nothing outside the window touched
    WindowClose();
    EXPECT_EQ(Cells(), before);
  }
}

// One tone for each row of the frame, 35 Hz apart: 493, 528, 563, 598 and 633, each 2 ms long.
TEST_F(WindowsTest, TheWhistleRisesByRowAndIsSilencedByWn) {
  WindowOpen(10, 5, 20, 9, "");  // 5 rows: top, bottom and 3 sides
  std::vector<ToneCall> tones = Tones();
  ASSERT_EQ(tones.size(), 5u);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].hz, 493 + 35 * static_cast<int>(i));
    EXPECT_EQ(tones[i].units, 2);
  }
  WindowClose();
  machine().speaker().ClearTones();
  config::settings.EW = "TRUE";
  WindowOpen(10, 5, 30, 9, "");
  tones = Tones();
  // The animation sounds more tones than the final frame has rows; the first is under a
  // millisecond and so counts as 0 units.
  ASSERT_GT(tones.size(), 5u);
  EXPECT_EQ(tones[0].hz, 123);
  EXPECT_EQ(tones[1].hz, 131);
  EXPECT_EQ(tones[0].units, 0);
  WindowClose();
  machine().speaker().ClearTones();
  config::settings.WN = "TRUE";
  WindowOpen(10, 5, 20, 9, "");
  EXPECT_TRUE(Tones().empty());
}

// A refused open is still remembered, without changing windowDepth, so a caller can pair each open
// with a close. Two opens are refused here, so the first two closes cancel them and touch nothing,
// and the third closes the tenth window.
TEST_F(WindowsTest, AnEleventhWindowIsRefusedWithATone_AndItsCloseIsMatched) {
  FillPattern();
  const std::vector<std::uint16_t> before = Cells();
  for (int i = 0; i < 10; ++i) WindowOpen(1 + i, 1 + i, 40 + i, 12 + i, "");
  const std::vector<std::uint16_t> ten = Cells();
  const TextWindow inner = textWindow();
  machine().speaker().ClearTones();
  WindowOpen(50, 1, 80, 25, "Eleventh");
  EXPECT_EQ(windowDepth, 10);
  EXPECT_EQ(Cells(), ten);  // not drawn: nothing covered, nothing lost
  const std::vector<ToneCall> tones = Tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].hz, 220);
  WindowOpen(60, 1, 70, 5, "Twelfth, on top of the refused one");
  EXPECT_EQ(Cells(), ten);
  WindowClose();
  WindowClose();
  EXPECT_EQ(windowDepth, 10);
  EXPECT_EQ(textWindow().left, inner.left);
  EXPECT_EQ(Cells(), ten);
  WindowClose();
  EXPECT_EQ(windowDepth, 9);
  WindowCloseAll();
  EXPECT_EQ(Cells(), before);
}

TEST_F(WindowsTest, CloseWithNoWindowOpenDoesNothing) {
  FillPattern();
  const std::vector<std::uint16_t> before = Cells();
  core::terminal.statusRedrawPending = false;
  WindowClose();
  EXPECT_EQ(Cells(), before);
  EXPECT_FALSE(core::terminal.statusRedrawPending);
  WindowOpen(5, 5, 10, 10, "");
  WindowClose();
  EXPECT_TRUE(core::terminal.statusRedrawPending) << "a closed window asks for the status line again";
}

TEST_F(WindowsTest, FullScreenAndBackReturnsToTheTopWindowAndTheCursor) {
  WindowOpen(10, 5, 40, 15, "");
  GotoXY(3, 4);  // screen column 13, row 9
  SaveAndUseFullScreen();
  EXPECT_EQ(textWindow().left, 1);
  EXPECT_EQ(textWindow().bottom, 25);
  // Moves the cursor and draws on the bottom row, so the window's cursor position can come back
  // just from what was saved.
  ShowAt(1, 25, "status");
  RestoreTextWindow();
  EXPECT_EQ(textWindow().left, 11);
  EXPECT_EQ(textWindow().top, 6);
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 4);
  EXPECT_EQ(currentAttribute(), (config::settings.WB << 4) | config::settings.WF);
  WindowClose();
  // No window: the terminal area, and the cursor no lower than its last row.
  SetTextWindow(1, 1, 80, 25);
  // Row 25 lies below a 24-row terminal, so the cursor returns on row 24 with its column kept.
  GotoXY(5, 25);
  SaveAndUseFullScreen();
  RestoreTextWindow();
  EXPECT_EQ(textWindow().bottom, 24);
  EXPECT_EQ(WhereY(), 24);
  EXPECT_EQ(WhereX(), 5);
}

TEST_F(WindowsTest, StatusAreaIsClearedOnlyWhileTheStatusLineIsShown) {
  emulation::state.terminalRows = 24;
  config::settings.TF = 3;
  config::settings.TB = 6;
  FillPattern();
  GotoXY(7, 7);
  ClearStatusArea(5, 78);  // clipped at column 80
  EXPECT_EQ(CellAt(78, 25), 0x6300 | ' ');
  EXPECT_EQ(CellAt(80, 25), 0x6300 | ' ');
  EXPECT_NE(CellAt(77, 25), 0x6300 | ' ');
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 7);
  // With 25 terminal rows the bottom row belongs to the terminal, so nothing may be cleared.
  emulation::state.terminalRows = 25;
  FillPattern();
  const std::vector<std::uint16_t> before = Cells();
  ClearStatusArea(10, 1);
  EXPECT_EQ(Cells(), before);
}

}  // namespace
}  // namespace zx::screen

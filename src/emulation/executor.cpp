/*
 * Carries out the control sequences received from the host: Execute turns an action and the
 * collected sequence into cursor moves, erasing, colours, modes, printer switches or answers. Its
 * Outcome tells the caller whether the sequence has ended, goes on, or should take the character
 * as more of its text. Modes live in the shared state, but the text window and colours belong to
 * the screen module, so a step that borrows either has to put things back. Cursor rows here are
 * rows of the screen, while screen::GotoXY counts from the top of the current window.
 */
#include "emulation/executor.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/config_record.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "emulation/music.h"
#include "emulation/terminal_output.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::emulation {
namespace {

// A missing parameter and an explicit 0 both arrive as 0, so ESC [ A, ESC [ 0 A and ESC [ 1 A all
// move one row.
int CountOrOne(int n) { return n == 0 ? 1 : n; }

// The VT emulations erase and open lines in the online colours; ANSI in the current ones.
class EraseColours {
 public:
  EraseColours() : fg_(screen::foregroundColour()), bg_(screen::backgroundColour()) {
    if (state.mode != kAnsi) screen::SetColours(config::settings.FG, config::settings.BG);
  }
  ~EraseColours() { screen::SetColours(fg_, bg_); }
  EraseColours(const EraseColours&) = delete;
  EraseColours& operator=(const EraseColours&) = delete;

 private:
  int fg_, bg_;
};

// In origin mode erasing is confined to the scrolling region; otherwise it covers the terminal
// area.
Rows ReferenceRows() { return state.originMode ? RegionRows() : AreaRows(); }

void ClearRows(const Rows& reference, int from, int to) {
  // An empty range is normal: erasing downwards from the last row asks for rows that start below
  // the reference.
  if (from > to) return;
  // This window stays selected on return, so the caller has to place the cursor again afterwards.
  screen::SetTextWindow(1, reference.top, kColumns, reference.bottom);
  for (int row = from; row <= to; ++row) {
    // Turns a screen row into a window row: with the reference at 5-20, row 7 is window row 3.
    screen::GotoXY(1, row - reference.top + 1);
    screen::ClearToEndOfLine();
  }
}

void PlayCollected(const Sequence& s) {
  std::string text(s.text.data(), static_cast<std::size_t>(s.length));
  text += ' ';
  PlayMusic(text);
}

void DesignateCharset(char introducer, std::uint8_t set) {
  if (introducer == '(') state.charsetG0 = set;
  if (introducer == ')') state.charsetG1 = set;
}

}  // namespace

void CursorUp(int n) {
  const int top = screen::textWindow().top;
  // The move stops at the top of the window and never scrolls: from row 7 in a window starting at
  // 5, going up 10 ends on row 5.
  PlaceCursor(CursorColumn(), std::max(top, CursorRow() - CountOrOne(n)));
}

void CursorDown(int n) {
  const screen::TextWindow w = screen::textWindow();
  // The window may reach below the terminal area, so both limits count: a window of 1-25 with 24
  // terminal rows stops at 24.
  const int limit = std::min(w.bottom, w.top + state.terminalRows - 1);
  PlaceCursor(CursorColumn(), std::min(limit, CursorRow() + CountOrOne(n)));
}

void CursorRight(int n) { PlaceCursor(std::min(kColumns, CursorColumn() + CountOrOne(n)), CursorRow()); }
void CursorLeft(int n) { PlaceCursor(std::max(1, CursorColumn() - CountOrOne(n)), CursorRow()); }

void CursorPosition(int row, int column) {
  row = std::min(CountOrOne(row), state.terminalRows);
  column = std::min(CountOrOne(column), kColumns);
  if (state.originMode) {
    const Rows region = RegionRows();
    // In origin mode row 1 is the top of the region. With region 5-20, row 3 lands on screen row
    // 7, and row 30 is first cut to 24 and then held at 20.
    PlaceCursor(column, std::min(region.bottom, region.top + row - 1));
  } else {
    PlaceCursor(column, row);
  }
}

void Index() { LineFeed(false); }

void ReverseIndex() {
  // While the display is off, received output goes to the printer alone, so the screen must not
  // move.
  if (!state.displayOn) return;
  // At the top of the window the text moves down a row and the cursor stays; elsewhere only the
  // cursor moves.
  if (CursorRow() == screen::textWindow().top) {
    const EraseColours colours;
    screen::ScrollWindowDown(1);
  } else {
    PlaceCursor(CursorColumn(), CursorRow() - 1);
  }
}

void EraseDisplay(int mode) {
  if (mode > 2) return;
  // Taken first, because the window changes and row clearing below move the cursor.
  const int column = CursorColumn(), row = CursorRow();
  // A VT100 erases the whole screen whatever the margins, and the cursor stays where it is.
  const bool vt100 = state.mode == kVt100;
  const Rows reference = vt100 ? AreaRows() : ReferenceRows();
  {
    // The inner block ends before the cursor is placed, so the drawing colours are back by then.
    const EraseColours colours;
    if (mode == 2) {
      screen::SetTextWindow(1, reference.top, kColumns, reference.bottom);
      screen::ClearWindow();
    } else if (mode == 0) {
      // The rest of the cursor's own line goes first, since ClearRows leaves the cursor elsewhere.
      screen::ClearToEndOfLine();
      // In origin mode the cursor may stand above the region, and the maximum keeps the clearing
      // inside it.
      ClearRows(reference, std::max(row + 1, reference.top), reference.bottom);
    } else {
      screen::ClearToStartOfLine();
      ClearRows(reference, reference.top, std::min(row - 1, reference.bottom));
    }
  }
  if (mode == 2 && !vt100) {
    PlaceCursor(1, reference.top);
  } else {
    PlaceCursor(column, row);
  }
}

void EraseLine(int mode) {
  const EraseColours colours;
  // Mode 2 runs both halves, which together cover the whole line.
  if (mode == 0 || mode == 2) screen::ClearToEndOfLine();
  if (mode == 1 || mode == 2) screen::ClearToStartOfLine();
}

void SelectGraphicRendition(const Sequence& s) {
  // ANSI numbers red 1 and blue 4, the PC the other way round, so the table swaps those two bits:
  // 31 (red) becomes PC colour 4.
  static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Colours& colours = state.colours;
  int fg = screen::foregroundColour(), bg = screen::backgroundColour();
  const auto recompute = [&] {
    RecomputeColourMap();
    // The remainder strips old offsets before the new ones go on, so repeating bold does not add 8
    // twice: 4 becomes 12 and stays 12.
    fg = fg % 8 + colours.boldOffset + colours.blinkOffset;
  };
  // Parameters work from left to right, each on the result of those before. "0;1;31" restores the
  // configured colours, sets bold, then picks map[4], which is 12.
  for (int i = 0; i < s.paramCount; ++i) {
    const int p = s.params[static_cast<std::size_t>(i)];
    switch (p) {
      case 0:
        // The offsets are cleared before the map is rebuilt, so later colours in the same sequence
        // come out plain.
        colours.boldOffset = colours.blinkOffset = 0;
        recompute();
        fg = config::settings.FG;
        bg = config::settings.BG;
        break;
      case 1:
        colours.boldOffset = 8;
        recompute();
        break;
      case 4:
        // Underline is foreground 1, which a monochrome adapter shows as underlined and a colour
        // one as blue.
        fg = 1;
        break;
      case 5:
        colours.blinkOffset = 128;
        recompute();
        break;
      case 7:
        // Reverse swaps the configured colours, not those currently in use.
        fg = config::settings.BG;
        bg = config::settings.FG;
        break;
      case 8:
        // Concealed text is drawn in its own background colour.
        fg = bg;
        break;
      default:
        // The foreground goes through the map and picks up bold and blink; the background below
        // takes the plain PC colour.
        if (p >= 30 && p <= 37) fg = colours.map[static_cast<std::size_t>(kAnsiToPc[p - 30])];
        if (p >= 40 && p <= 47) bg = kAnsiToPc[p - 40];
    }
  }
  screen::SetColours(fg, bg);
}

void SendAnswer(const char* text) {
  serial::SendText(text);
}

void ReportCursor() {
  char text[24];
  // The row goes before the column: row 12, column 40 is sent as ESC [ 12 ; 40 R.
  std::snprintf(text, sizeof text, "\x1b[%i;%iR", screen::WhereY(), screen::WhereX());
  SendAnswer(text);
}

// There is one slot, so a second save replaces the first.
void SaveCursor() {
  SavedCursor& saved = state.saved;
  saved.column = CursorColumn();
  saved.row = CursorRow();
  saved.shape = pc::Peek16(pc::bios::kDataSegment, pc::bios::bda::kCursorShape);
  saved.shapeValid = true;
  saved.foreground = screen::foregroundColour();
  saved.background = screen::backgroundColour();
  saved.charsetG0 = state.charsetG0;
  saved.charsetG1 = state.charsetG1;
  saved.activeCharset = state.activeCharset;
}

void RestoreCursor() {
  const SavedCursor& saved = state.saved;
  screen::SetColours(saved.foreground, saved.background);
  PlaceCursor(saved.column, saved.row);
  // Without an earlier save the stored shape is just 0, and setting it would change the cursor for
  // no reason. Position and colours then come from the defaults: column 1, row 1, 7 on 0.
  if (saved.shapeValid)
    pc::bios::SetCursorShape(static_cast<std::uint8_t>(saved.shape >> 8), static_cast<std::uint8_t>(saved.shape & 0xFF));
  // The VT terminals save the character sets with the cursor (a host draws lines and goes back).
  if (state.mode != kAnsi) {
    state.charsetG0 = saved.charsetG0;
    state.charsetG1 = saved.charsetG1;
    state.activeCharset = saved.activeCharset;
  }
}

void SetMode(const Sequence& s, bool on) {
  switch (CountOrOne(s.param(0))) {
    case 1:
      // Cursor key mode goes on only while keypad mode is on, but can be switched off at any time.
      state.cursorKeyMode = on && state.keypadMode;
      break;
    case 2:
      // Resetting mode 2 enters VT52; the way back is the kLeaveVt52 action, not setting the mode
      // again.
      if (!on) state.mode = kVt52;
      break;
    case 3:
      // The column mode switch (80/132) clears the screen; this terminal stays at 80 columns.
      if (state.mode == kVt100 && s.length > 0 && s.text[0] == '?') {
        // The region is reset first, so that the window selected next, and with it the clearing,
        // covers the whole terminal area.
        ResetRegion();
        SelectTerminalWindow();
        screen::ClearWindow();
        PlaceCursor(1, 1);
      }
      break;
    case 4:
      // The text must begin with the digit: "?4" is a different, private mode and must not switch
      // insertion.
      if (s.length > 0 && s.text[0] == '4') state.insertMode = on;
      break;
    case 6:
      state.originMode = on;
      // The flag is already changed here, so home is the region's top when origin mode goes on and
      // row 1 when it goes off.
      CursorPosition(1, 1);
      break;
    case 7:
      state.autoWrap = on;
      break;
    case 20:
      state.newlineMode = on;
      break;
    default:
      break;
  }
}

void MediaCopy(const Sequence& s) {
  // The whole text is compared because the marker changes the meaning: "?5" prints alongside the
  // display, while "5" sends output to the printer with the screen off.
  if (s.textIs("?5")) {
    state.printOn = true;
  } else if (s.textIs("?4")) {
    state.printOn = false;
  } else if (s.textIs("5")) {
    state.displayOn = false;
    state.printOn = true;
  } else if (s.textIs("4")) {
    state.displayOn = true;
    state.printOn = false;
  } else if (s.param(0) == 0) {
    PrintScreen();
  }
}

void SetScrollingRegion(int top, int bottom) {
  top = CountOrOne(top);
  if (state.mode == kVt100) {
    // A missing bottom is the last row (ESC [ r is the whole area), and two lines are a region.
    if (bottom == 0) bottom = state.terminalRows;
    // Tested before clipping. With top 5, a VT100 accepts bottom 6, while the other emulations
    // need at least 7; there a missing bottom arrives as 0 and the request is dropped.
    if (bottom < top + 1) return;
  } else if (bottom < top + 2) {
    return;
  }
  bottom = std::min(bottom, state.terminalRows);
  // A region wholly below the terminal area would be empty.
  if (bottom < top) return;
  state.regionTop = top;
  state.regionBottom = bottom;
  screen::SetTextWindow(1, state.regionTop, kColumns, state.regionBottom);
  CursorPosition(1, 1);
}

void InsertLines(int n) {
  if (!state.displayOn) return;
  const EraseColours colours;
  screen::InsertLines(CountOrOne(n));
}

void DeleteLines(int n) {
  if (!state.displayOn) return;
  const EraseColours colours;
  screen::DeleteLines(CountOrOne(n));
}

void DeleteChars(int n) {
  if (state.displayOn) screen::DeleteAtCursor(CountOrOne(n));
}

void ClearTabStops(int mode) {
  if (mode == 0) {
    state.tabStops[static_cast<std::size_t>(CursorColumn())] = false;
    return;
  }
  if (mode != 3) return;  // 1 and 2 are other terminals' (line and field) stops
  // The strict bound spares the end marker at column 81.
  for (int column = 1; column < kTabEnd; ++column) state.tabStops[static_cast<std::size_t>(column)] = false;
}

void SetTabStop() { state.tabStops[static_cast<std::size_t>(CursorColumn())] = true; }

void HardReset() {
  // The reset has to come first: the window and the clearing use the region and colours it sets.
  ResetEmulation();
  SelectTerminalWindow();
  screen::ClearWindow();
}

Outcome Execute(Action action, const Sequence& s, std::uint8_t c) {
  const bool plain = s.introducer == ' ';
  const bool vt52 = state.mode == kVt52;
  switch (action) {
    case Action::kCollect:
      return Outcome::kCollect;
    case Action::kContinue:
      return Outcome::kGoesOn;
    case Action::kIntroducer:
      // Written through state because s is const here. The sequence stays open and later
      // characters are read in the light of this one.
      state.sequence.introducer = static_cast<char>(c);
      return Outcome::kGoesOn;
    case Action::kMusicLine:
      // Played before StartSequence empties the buffer. The sequence stays open, so a tune may run
      // over several lines.
      PlayCollected(s);
      StartSequence();
      return Outcome::kGoesOn;
    case Action::kMusicEnd:
      PlayCollected(s);
      break;
    case Action::kCursorUp:
      CursorUp(s.param(0));
      break;
    case Action::kCursorDown:
      CursorDown(s.param(0));
      break;
    case Action::kCursorRight:
      CursorRight(s.param(0));
      break;
    case Action::kCursorLeft:
      CursorLeft(s.param(0));
      break;
    case Action::kCursorPosition:
      CursorPosition(s.param(0), s.paramCount < 2 ? 1 : s.param(1));
      break;
    case Action::kEraseDisplay:
      EraseDisplay(s.param(0));
      break;
    case Action::kEraseLine:
      EraseLine(s.param(0));
      break;
    case Action::kDisconnectAck:
      SendAnswer("\x06");
      serial::SkipNextDisconnect();
      break;
    case Action::kGraphicRendition:
      SelectGraphicRendition(s);
      break;
    case Action::kReportCursor:
      if (state.mode == kVt100 && s.param(0) == 5) {
        SendAnswer("\x1b[0n");  // device status: ready, no malfunction
      } else {
        ReportCursor();
      }
      break;
    case Action::kSaveCursor:
      SaveCursor();
      break;
    case Action::kRestoreCursor:
      RestoreCursor();
      break;
    case Action::kDesignateGraphics:
      // Without a character-set introducer this character designates nothing, so it is handed back
      // to be collected as text.
      if (s.introducer != '(' && s.introducer != ')') return Outcome::kCollect;
      DesignateCharset(s.introducer, 1);
      break;
    case Action::kAsciiOrCursorUp:
    case Action::kAsciiOrCursorDown:
      // The same action selects the ASCII set after '(' or ')' and moves the cursor otherwise; the
      // introducer decides.
      if (s.introducer == '(' || s.introducer == ')') {
        DesignateCharset(s.introducer, 0);
      } else if (action == Action::kAsciiOrCursorUp) {
        CursorUp(s.param(0));
      } else {
        CursorDown(s.param(0));
      }
      break;
    case Action::kIndexOrCursorLeft:
      if (plain) {
        Index();
      } else {
        CursorLeft(s.param(0));
      }
      break;
    case Action::kNextLine:
      break;  // the parser feeds the line feed once the sequence has ended
    case Action::kPositionOrTabSet:
      // VT52 is tested before plain, because its sequences have no introducer either and would set
      // a tab stop instead. With no parameters the cursor goes home.
      if (s.introducer == '[' || vt52) {
        CursorPosition(s.param(0), s.paramCount < 2 ? 1 : s.param(1));
      } else if (plain) {
        SetTabStop();
      }
      break;
    case Action::kReverseIndex:
      ReverseIndex();
      break;
    case Action::kInsertLines:
      InsertLines(s.param(0));
      break;
    case Action::kReverseIndexOrDeleteLines:
      if (plain) {
        ReverseIndex();
      } else {
        DeleteLines(s.param(0));
      }
      break;
    case Action::kDeleteChars:
      DeleteChars(s.param(0));
      break;
    case Action::kIgnoredFinal:
      break;
    case Action::kControllerOn:
      // Same effect as the media copy text "5": the printer receives the output and the screen
      // stands still.
      state.displayOn = false;
      state.printOn = true;
      break;
    case Action::kControllerOff:
      state.displayOn = true;
      state.printOn = false;
      break;
    case Action::kPrintOn:
      state.printOn = true;
      break;
    case Action::kPrintOff:
      state.printOn = false;
      break;
    case Action::kPrintScreen:
      PrintScreen();
      PrintByte('\r');
      PrintByte('\n');
      break;
    case Action::kVt52Address:
      // The row and column bytes are still to come, so the sequence must not end here.
      state.sequence.vt52AddressLeft = 2;
      return Outcome::kGoesOn;
    case Action::kIdentify:
      SendAnswer(vt52 ? "\x1b/Z" : "\x1b[?6c");
      break;
    case Action::kAttributesOrReset:
      if (s.introducer == '[') {
        // Only a missing or zero parameter is answered.
        if (s.param(0) == 0) SendAnswer("\x1b[?6c");
      } else if (plain) {
        HardReset();
      }
      break;
    case Action::kTabClear:
      ClearTabStops(s.param(0));
      break;
    case Action::kSetMode:
      SetMode(s, true);
      break;
    case Action::kResetMode:
      SetMode(s, false);
      break;
    case Action::kMediaCopy:
      MediaCopy(s);
      break;
    case Action::kSetRegion:
      SetScrollingRegion(s.param(0), s.param(1));
      break;
    case Action::kSaveCursorPlain:
    case Action::kRestoreCursorPlain:
      // After an introducer these actions do not apply, and the character is collected as text.
      if (!plain) return Outcome::kCollect;
      if (action == Action::kSaveCursorPlain) {
        SaveCursor();
      } else {
        RestoreCursor();
      }
      break;
    case Action::kLeaveVt52:
      state.mode = kVt100;
      break;
    case Action::kKeypadOn:
      state.keypadMode = true;
      break;
    case Action::kKeypadOff:
      // Cursor key mode goes off along with keypad mode, which keeps the rule in SetMode that it
      // needs the keypad mode.
      state.keypadMode = state.cursorKeyMode = false;
      break;
  }
  return Outcome::kEnded;
}

}  // namespace zx::emulation

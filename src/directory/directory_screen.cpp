/*
 * Runs the full-screen phone directory: DirectoryScreen opens the file, draws a page and hands
 * keys to HandleKey until one of them ends the screen. Just one page of entries is held, in
 * dirPage, so an edit must be written with WriteDirPage before another page is read over it.
 * Commands move dir.currentPage and dir.currentSlot, draw plain rows and set highlightPending; the
 * main loop then paints the highlight before it waits for the next key. A dial leaves its outcome
 * in dialer.dialState, which makes the loop book the call and return to the caller.
 */
#include "directory/directory_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config_record.h"
#include "core/command_keys.h"
#include "core/command_table.h"
#include "core/config_file_io.h"
#include "core/help_screen.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "config/config_file.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/print_marked.h"
#include "screen/questions.h"
#include "screen/repeat.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::directory {

// View and locate position survive closing the screen, because DirectoryScreen resets just the
// exit key and the highlight fields.
ScreenState screenState;

namespace {

namespace key = screen::keycode;
// Added to the code of an extended key, which puts it above the plain characters in HandleKey's
// switch.
constexpr int kExt = 256;
constexpr int kEnter = 13, kEsc = 27;
// The double horizontal line of the PC character set.
constexpr char kDouble = static_cast<char>(205);
// Indexed by the parity number stored in an entry.
constexpr char kParityLetters[] = "NEOM";

// Indexed by screenState.view; the order must match the cases in Underline and EntryLine.
const char* const kViewHeadings[6] = {
    "  Hours        Phone Number          Date ", "  No. Elapse   Date   Time  Pr  U/L   D/L ",
    "  Logon Script  Dial Script   Pr  PCP City", "      Password          VT100 Strip  HDX  ",
    "           Comment 1               Baud   ", "                Comment 2                 "};

// Runs of double lines under each heading, with the blanks between them.
std::string Underline(int view) {
  // Builds one run per length, with the given blanks around it: length 11 with "" and " " gives
  // eleven line characters and one blank.
  auto runs = [](std::initializer_list<int> lengths, const char* before, const char* after) {
    std::string out;
    for (int n : lengths) out += before + std::string(static_cast<std::size_t>(n), kDouble) + after;
    return out;
  };
  std::string u;
  switch (view) {
    case 0: u = runs({11}, "", " ") + runs({24}, "", " ") + runs({5}, "", ""); break;
    case 1: u = runs({4, 6, 8, 5, 2, 5, 5}, " ", ""); break;
    case 2: u = runs({12, 12, 2, 8}, "  ", ""); break;
    case 3: u = runs({23, 5, 5, 5}, "", " "); break;
    case 4: u = runs({32}, "", " ") + runs({9}, "", ""); break;
    default: u = runs({42}, "", ""); break;
  }
  // The runs of each case already add up to 42 columns, for example 11+1+24+1+5 in view 0. The
  // fixed width makes a new underline cover the old one completely when the view changes.
  u.resize(42, ' ');
  return u;
}

// Columns count from 1. Text past the end of the line is dropped, so the line keeps its length:
// "TRUE" placed at column 78 of 78 leaves just its T.
void Place(std::string& line, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(column - 1) + i;
    if (at >= line.size()) break;
    line[at] = text[i];
  }
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Results longer than 159 characters are cut by vsnprintf.
std::string Format(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Other letters show as blank, which stands for an entry that leaves the choice to the settings.
const char* Word(std::uint8_t c) {
  switch (c) {
    case 'T': return "TRUE";
    case 'F': return "FALSE";
    case 'V': return "VT52";
    default: return "";
  }
}

// Both forms are five characters wide, so 115200 does not push the columns after it to the right.
std::string BaudText(std::int32_t baud) {
  return baud >= 100000 ? std::string("115k ") : Format("%5ld", static_cast<long>(baud));
}

// Screen cells of the window's inside: row r, column c of the directory window.
void DrawText(int column, int row, const std::string& text, std::uint8_t attr) {
  // Positions are relative to the current window, so the same call draws in the directory window
  // or in the pick list. Text is cut at the window's right edge.
  const screen::TextWindow w = screen::textWindow();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int col = w.left + column - 1 + static_cast<int>(i);
    if (col > w.right) break;
    screen::PutCellAt(col, w.top + row - 1, static_cast<std::uint8_t>(text[i]), attr);
  }
}

// PC text attribute: background in bits 4 to 6, foreground in bits 0 to 3, and bit 7 of fg kept
// for blinking. Foreground 14 on background 1 gives 0x1E.
std::uint8_t Attr(int fg, int bg) { return static_cast<std::uint8_t>(((bg & 7) << 4) | (fg & 0x8F)); }
std::uint8_t WindowAttr() { return Attr(config::settings.WF, config::settings.WB); }
std::uint8_t HighlightAttr() { return Attr(config::settings.DU, config::settings.DV); }

// Two heading rows come first, so slot 1 stands in row 3. The number shown runs on through the
// file: slot 3 of page 2 is entry 35 with 16 slots to a page.
void DrawSlot(int slot, bool highlighted) {
  DrawText(1, slot + 2, EntryLine(dirPage[slot - 1], kSlots * dir.currentPage + slot, screenState.view),
           highlighted ? HighlightAttr() : WindowAttr());
}

void DrawHeadings() {
  DrawText(1, 1, "  #        BBS Description", WindowAttr());
  DrawText(1, 2, std::string(" ") + std::string(2, kDouble) + " " + std::string(30, kDouble), WindowAttr());
  DrawText(36, 1, kViewHeadings[screenState.view], WindowAttr());
  DrawText(36, 2, Underline(screenState.view), WindowAttr());
}

// Draws from the buffer without reading the file, so changes not yet written stay visible. The
// rows come out plain, hence drawnSlot is forgotten and a new highlight requested.
void DrawEntries(int fromSlot = 1) {
  for (int s = fromSlot; s <= kSlots; ++s) DrawSlot(s, false);
  screenState.highlightPending = true;
  screenState.drawnSlot = 0;
}

// Reads the page again from the file, so a change in the buffer that has not been written is lost
// here. DrawEntries is the one to use when the buffer must be kept.
void DrawPage() {
  screenState.drawnSlot = 0;
  ReadDirPage(dir.currentPage);
  DrawEntries();
}

// The old row is made plain before the new one is highlighted. In the reverse order the highlight
// would vanish when both are the same slot.
void DrawHighlight() {
  if (screenState.drawnSlot >= 1 && screenState.drawnSlot <= kSlots) DrawSlot(screenState.drawnSlot, false);
  DrawSlot(dir.currentSlot, true);
  screenState.drawnSlot = dir.currentSlot;
  screenState.highlightPending = false;
}

void DrawLegend() {
  DrawText(1, 19, std::string(78, kDouble), WindowAttr());
  screen::GotoXY(1, 20);
  screen::PrintMarked(" Entry Number      [A]dd       [G] Mark       [Home] 1st Page     [PgUp] Back ");
  screen::GotoXY(1, 21);
  screen::PrintMarked(" [M]anual Dial     [C]hange    [L]oc 1st      [End] Last Page     [PgDn] Frwd ");
  screen::GotoXY(1, 22);
  screen::PrintMarked(" [E]xch Ph Dir     [K]ill      [N]ext Loc     [T]oggle Screen     [R]ev. Date");
}

// Writes the name into the gap left in the window title. Padding to eight characters wipes the
// rest of a longer name shown before.
void DrawDirectoryName() {
  char name[16];
  std::snprintf(name, sizeof name, "%-8s", config::settings.PD.c_str());
  const std::uint8_t attr = Attr(config::settings.WU, config::settings.WV);
  for (int i = 0; name[i] != '\0' && i < 8; ++i) screen::PutCellAt(48 + i, 1, static_cast<std::uint8_t>(name[i]), attr);
}

// DrawPage fills the buffer, so it has to come before DrawHighlight, which draws from it.
void DrawScreen() {
  screen::ClearWindow();
  DrawHeadings();
  DrawPage();
  DrawLegend();
  DrawHighlight();
}

// Redraws from the buffer and not from the file, which lets EditEntry change the view while a new
// entry exists in the buffer alone.
void SetView(int view) {
  if (view == screenState.view) return;
  screenState.view = view;
  DrawHeadings();
  DrawEntries();
}

void DiscardKeys() {
  while (screen::KeyPending()) screen::ReadKeyCode();
}

// The number prompts of Change, Change Date and Kill; 0 for Esc or no answer.
int AskEntryNumber(const char* title, const char* verb) {
  screen::WindowOpen(41, 1, 71, 5, title);
  screen::PrintFormatted("\n Enter the # to %s: ", verb);
  char answer[8];
  // The current entry's number is offered as the answer, with the cursor behind it.
  std::snprintf(answer, sizeof answer, "%d", kSlots * dir.currentPage + dir.currentSlot);
  const int column = screen::WhereX(), row = screen::WhereY();
  screen::PutText(answer);
  screen::GotoXY(column + static_cast<int>(std::strlen(answer)), row);
  const int end = screen::InputLine(answer, 4, static_cast<int>(std::strlen(answer)), screen::InputEnd::kEnterEscTab);
  screen::WindowClose();
  if (end == kEsc || answer[0] == '\0') return 0;
  // Text that is not a number also gives 0, which the callers treat as no answer.
  return std::atoi(answer);
}

// The page shown becomes that of entry n when n lies in the file; the slot it gives, or 0 when n is
// outside. True in `changed` when another page was read.
int GotoEntry(int n, bool& changed) {
  changed = false;
  // With 16 slots to a page and page 1 shown, entry 20 gives slot 4 and no read. Entry 40 gives
  // 24, which is outside, so page 2 is read and the slot becomes 8.
  int slot = n - kSlots * dir.currentPage;
  if ((slot < 1 || slot > kSlots) && n >= 1 && n <= kSlots * DirPageCount()) {
    dir.currentPage = PageOfEntry(n);
    ReadDirPage(dir.currentPage);
    changed = true;
    slot = n - kSlots * dir.currentPage;
  }
  // An entry outside the file leaves the current page and slot as they were.
  if (slot < 1 || slot > kSlots) return 0;
  dir.currentSlot = slot;
  screenState.highlightPending = true;
  return slot;
}

// An input line where each typed character shows as an asterisk.
bool MaskedInput(char* buffer, int maximum) {
  // Works on a copy and stores it on the way out, after Esc as well; the return value tells Esc
  // from the other endings. Up and Down finish the input like Enter. The buffer must hold maximum
  // + 1 bytes.
  std::string text(buffer);
  const int column = screen::WhereX(), row = screen::WhereY();
  auto show = [&](std::size_t shownBefore) {
    screen::GotoXY(column, row);
    // Blanks cover the asterisks that remain when the text has become shorter.
    screen::PutText(std::string(text.size(), '*') + std::string(shownBefore > text.size() ? shownBefore - text.size() : 0, ' '));
    screen::GotoXY(column + static_cast<int>(text.size()), row);
  };
  show(0);
  bool first = true;
  for (;;) {
    screen::KeyBuffer k;
    screen::WaitKey(k);
    if (k.extended()) {
      if (k.code() == key::kUp || k.code() == key::kDown) break;
      continue;
    }
    const std::uint8_t c = k.character();
    if (c == kEnter) break;
    if (c == kEsc) {
      std::snprintf(buffer, static_cast<std::size_t>(maximum) + 1, "%s", text.c_str());
      return true;
    }
    const std::size_t before = text.size();
    if (c == 8) {
      if (!text.empty()) text.pop_back();
    } else if (c >= ' ') {
      // The first character typed replaces the old text, while a Backspace pressed first keeps it
      // and removes just the last character.
      if (first) text.clear();
      if (static_cast<int>(text.size()) < maximum) text += static_cast<char>(c);
    }
    first = false;
    show(before);
  }
  std::snprintf(buffer, static_cast<std::size_t>(maximum) + 1, "%s", text.c_str());
  return false;
}

// Edits a copy and stores it through SetText, whether or not Esc ended the input. The true return
// tells the caller to stop asking for further fields.
template <std::size_t N>
bool EditField(int column, int row, char (&field)[N], int maximum) {
  char text[64] = {};
  foundation::CopyBounded(text, field, sizeof text);
  const bool esc = screen::InputLineAt(column, row, text, maximum, 0);
  SetText(field, text);
  return esc;
}

// Works like EditField, but prints a prompt first and can trim blanks before storing, as is done
// for the logon script name.
template <std::size_t N>
bool AskText(const char* prompt, char (&field)[N], int maximum, bool trim) {
  char text[64] = {};
  foundation::CopyBounded(text, field, sizeof text);
  const bool esc = screen::PromptAndInput(prompt, text, maximum, 0);
  if (trim) foundation::TrimBlanks(text);
  SetText(field, text);
  return esc;
}

bool AskFlag(const char* prompt, bool withVt52, std::uint8_t& flag) {
  screen::PutText(prompt);
  screen::PrintMarked(withVt52 ? ": [T]rue [F]alse [V]T52 " : ": [T]rue [F]alse ");
  // A flag byte that is not a printable character is shown as an empty answer.
  char text[2] = {static_cast<char>(flag >= ' ' && flag < 127 ? flag : 0), 0};
  const int column = screen::WhereX(), row = screen::WhereY();
  screen::PutText(text);
  screen::GotoXY(column, row);
  const int end = screen::InputLine(text, 1, 0, screen::InputEnd::kEnterEscTab);
  if (end == kEsc) return true;
  // An empty answer keeps the old flag. Letters are stored in upper case because the flags are
  // compared with capital letters elsewhere.
  if (text[0] != '\0') flag = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(text[0])));
  return false;
}

// Changes the entry directly in dirPage, and the caller writes the page afterwards. Esc skips all
// remaining questions, but fields stored before it keep their new values. `row` is the screen row
// of the entry, from which the windows take their places.
void EditEntry(int slot, int row) {
  DirEntry& e = dirPage[slot - 1];
  const int number = kSlots * dir.currentPage + slot;
  // The first three fields are edited in place, at the columns where view 0 shows hours and phone
  // number.
  SetView(0);
  DrawSlot(slot, true);
  // The chain stops at the first Esc, so later fields are not offered.
  bool esc = EditField(5, row, e.name, 30) || EditField(36, row, e.hours, 11) || EditField(48, row, e.phone, 24);
  // Counts the windows opened, so that the end closes just these, wherever Esc came.
  int windows = 0;
  if (!esc) {
    // The window ends twelve rows lower, so starting at row 12 at the latest keeps its end within
    // row 24.
    const int top = std::min(row, 12);
    char title[24];
    std::snprintf(title, sizeof title, "Misc Fields, #%d", number);
    screen::WindowOpen(30, top, 80, top + 12, title);
    ++windows;
    char answer[16] = {};
    if (Baud(e) != 0) std::snprintf(answer, sizeof answer, "%ld", static_cast<long>(Baud(e)));
    esc = screen::PromptAndInput(" Baud Rate      : ", answer, 5, 0);
    // The field takes five characters, so 115200 is entered by typing 115.
    if (!esc) SetBaud(e, BaudOfAnswer(answer));
    if (!esc) {
      std::snprintf(answer, sizeof answer, "%d", e.dataBits);
      esc = screen::PromptAndInput("\n Data bits(7,8) : ", answer, 1, 0);
      // An answer other than 7 gives 8 data bits.
      if (!esc) e.dataBits = answer[0] == '7' ? 7 : 8;
    }
    if (!esc) {
      std::snprintf(answer, sizeof answer, "%c", kParityLetters[e.parity < 4 ? e.parity : 0]);
      esc = screen::PromptAndInput("\n Parity(N/E/O/M): ", answer, 1, 0);
      if (!esc) {
        // An empty answer is caught first, because strchr would match the terminator and give
        // index 4. Empty and unknown letters take the PA setting.
        const char* at = answer[0] != '\0' ? std::strchr(kParityLetters, std::toupper(static_cast<unsigned char>(answer[0]))) : nullptr;
        e.parity = static_cast<std::uint8_t>(at != nullptr ? at - kParityLetters : config::settings.PA);
      }
    }
    if (!esc) {
      std::snprintf(answer, sizeof answer, "%d", e.stopBits);
      esc = screen::PromptAndInput("\n Stop bits(1,2) : ", answer, 1, 0);
      if (!esc) e.stopBits = answer[0] == '2' ? 2 : 1;
    }
    if (!esc) esc = AskText("\n Logon Script   : ", e.logonScript, 12, true);
    if (!esc) {
      char script[14] = {};
      // Copied by size into a zeroed buffer, so that the script name does not need a terminator of
      // its own inside the field.
      std::memcpy(script, e.dialingScript, sizeof e.dialingScript);
      esc = screen::PromptAndInput("\n Dialing Script : ", script, 12, 0);
      foundation::TrimBlanks(script);
      SetText(e.dialingScript, script);
    }
    if (!esc) {
      screen::PutText("\n Password       : ");
      char password[31] = {};
      foundation::CopyBounded(password, e.password, sizeof password);
      // Cut to the 23 characters that MaskedInput is allowed to handle.
      password[23] = '\0';
      esc = MaskedInput(password, 23);
      SetText(e.password, password);
    }
    if (!esc) esc = AskText("\n PCP City Code  : ", e.pcpCity, 7, false);
    if (!esc) esc = AskFlag("\n VT100,52 mode  ", true, e.vtMode);
    if (!esc) esc = AskFlag("\n 8th Bit Strip  ", false, e.strip);
    if (!esc) esc = AskFlag("\n Half Duplex    ", false, e.halfDuplex);
  }
  if (!esc) {
    screen::WindowOpen(15, row - 1, 67, row + 4, "Comments");
    ++windows;
    screen::PrintFormatted("\n No. 1: %s\n No. 2: %s", e.comment1, e.comment2);
    esc = EditField(9, 2, e.comment1, 32);
    if (!esc) esc = EditField(9, 3, e.comment2, 42);
  }
  // The protocol stays as it is until the transfer menu offers its choice here.
  if (!esc && screenState.totalsAllowed) {
    // Offered for Change but not for Add, since ChangeCommand alone sets totalsAllowed.
    screen::WindowOpen(42, row + 3, 72, row + 6, "Totals");
    ++windows;
    screen::PutText(" Clear Totals? ");
    if (screen::AskYesNo() == 'Y') {
      SetCalls(e, 0);
      SetConnectMinutes(e, 0);
      SetUploadBytes(e, 0);
      SetDownloadBytes(e, 0);
    }
  }
  while (windows-- > 0) screen::WindowClose();
  screenState.totalsAllowed = false;
  // If the entry edited carries the name of the current call target, the target is loaded again,
  // so that a new logon script or password counts for it too.
  if (std::strcmp(callTarget.name, e.name) == 0) LoadCallTarget(slot - 1);
  // Keys typed ahead would otherwise run as directory commands.
  DiscardKeys();
  DrawSlot(slot, true);
}

// Takes the first free slot that FindFreeSlot reports, shows its page and edits it there. If there
// is none, the page shown before stays current.
void AddCommand() {
  int page = 0, slot0 = 0;
  const int shown = dir.currentPage;
  if (!FindFreeSlot(page, slot0)) {
    dir.currentPage = shown;
    DrawEntries();
    return;
  }
  // The prepared entry lies in the buffer: drawing the page must not read it again.
  dir.currentPage = page;
  DrawEntries();
  dir.currentSlot = slot0 + 1;
  DrawHighlight();
  // The entry's screen row is its slot plus 2, thus slot0 plus 3.
  EditEntry(slot0 + 1, slot0 + 3);
  // Written after Esc as well, so an entry broken off halfway is still stored.
  WriteDirPage(dir.currentPage);
  dir.currentSlot = slot0 + 1;
  DrawEntries();
}

// Accepts any entry number in the file and turns to its page if needed. An unused entry is not
// edited; the page is just drawn again.
void ChangeCommand() {
  screenState.totalsAllowed = true;
  const int n = AskEntryNumber("Update", "change");
  bool changed = false;
  const int slot = n > 0 ? GotoEntry(n, changed) : 0;
  if (changed) DrawEntries();
  if (slot != 0 && InUse(dirPage[slot - 1])) {
    DrawHighlight();
    EditEntry(slot, slot + 2);
    WriteDirPage(dir.currentPage);
  }
  // EditEntry clears this itself; the line covers the case where it was not called.
  screenState.totalsAllowed = false;
  DrawEntries();
}

// Works on the page shown alone: a number from another page returns without a change.
void ChangeDateCommand() {
  const int n = AskEntryNumber("Change Date", "change");
  const int slot = n - kSlots * dir.currentPage;
  if (n <= 0 || slot < 1 || slot > kSlots || !InUse(dirPage[slot - 1])) return;
  // View 1 has the date at column 49 and the time at column 58, where the two fields are edited.
  SetView(1);
  dir.currentSlot = slot;
  DrawHighlight();
  DirEntry& e = dirPage[slot - 1];
  if (!EditField(49, slot + 2, e.lastDate, 8)) EditField(58, slot + 2, e.lastTime, 5);
  WriteDirPage(dir.currentPage);
  screenState.highlightPending = true;
}

// Works on the page shown alone. Deleting just sets freeFlag; the other fields of the entry keep
// their contents.
void KillCommand() {
  const int n = AskEntryNumber("Delete", "delete");
  const int slot = n - kSlots * dir.currentPage;
  if (n <= 0 || slot < 1 || slot > kSlots) return;
  // Forgets the dialed entry if it is the one deleted, so that no later call is booked in its
  // slot.
  if (dir.dialedPage == dir.currentPage && dir.dialedSlot == slot) dir.dialedPage = dir.dialedSlot = 0;
  dirPage[slot - 1].freeFlag = 1;
  DrawEntries(slot);
  WriteDirPage(dir.currentPage);
}

// Each page passes through the one buffer and is written back before the next is read. The buffer
// then holds the last page, so DrawPage has to read the shown one again.
void MarkAll(std::uint8_t mark) {
  const int pages = DirPageCount();
  for (int p = 0; p < pages; ++p) {
    ReadDirPage(p);
    for (DirEntry& e : dirPage)
      if (InUse(e)) e.mark = mark;
    WriteDirPage(p);
  }
  DrawPage();
}

// GotoEntry may turn to another page. The mark is painted just when the entry lies on `pageShown`;
// otherwise the caller must redraw.
void ToggleMark(int n, int pageShown) {
  bool changed = false;
  const int slot = GotoEntry(n, changed);
  if (slot == 0 || !InUse(dirPage[slot - 1])) return;
  DirEntry& e = dirPage[slot - 1];
  e.mark = e.mark == kMarked ? kUnmarked : kMarked;
  if (dir.currentPage == pageShown)
    screen::PutCellAt(screen::textWindow().left + 3, screen::textWindow().top + slot + 1, e.mark,
                      slot == screenState.drawnSlot ? HighlightAttr() : WindowAttr());
  // Written at once, because the next number in a list may read another page over the buffer.
  WriteDirPage(dir.currentPage);
}

// Lets a word be shortened: "C" and "CLE" both stand for CLEAR. The empty string matches nothing.
bool BeginsWith(const char* whole, const char* part) {
  return part[0] != '\0' && std::strncmp(whole, part, std::strlen(part)) == 0;
}

void MarkCommand() {
  screen::WindowOpen(20, 1, 70, 5, "Mark");
  screen::PutText("\n Enter #'s, ALL or CLEAR: ");
  char answer[23] = {};
  const bool esc = screen::InputNewLine(answer, 22, 0);
  screen::WindowClose();
  if (esc || answer[0] == '\0') return;
  foundation::UpperCase(answer);
  if (BeginsWith("CLEAR", answer)) {
    MarkAll(kUnmarked);
    return;
  }
  if (BeginsWith("ALL", answer)) {
    MarkAll(kMarked);
    return;
  }
  const int shown = dir.currentPage;
  // Numbers are toggled one after the other, so one that is listed twice ends with the mark it had
  // before.
  for (int n : MarkList(answer)) ToggleMark(n, shown);
  if (dir.currentPage != shown) DrawEntries();
  screenState.highlightPending = true;
}

// From the page shown and slot locateNext to the last page; true with the page read when found.
bool FindEntry(const char* text) {
  // The search does not wrap round to the first page. On a hit, locateNext points to the slot
  // after it, where the Next command goes on; after a hit in the last slot, the inner loop is
  // skipped and the next page follows.
  const int pages = DirPageCount();
  for (int p = dir.currentPage; p < pages; ++p) {
    ReadDirPage(p);
    for (int i = screenState.locateNext; i < kSlots; ++i) {
      if (InUse(dirPage[i]) && EntryMatches(dirPage[i], text)) {
        dir.currentPage = p;
        dir.currentSlot = i + 1;
        screenState.locateNext = i + 1;
        return true;
      }
    }
    // Just the first page searched starts in the middle; later ones start at their first slot.
    screenState.locateNext = 0;
  }
  return false;
}

void Located(bool found, int pageBefore, bool tell) {
  if (found) {
    DrawEntries();
    return;
  }
  dir.currentPage = pageBefore;
  // A failed search leaves the last page of the file in the buffer, so the shown page is read
  // back.
  ReadDirPage(dir.currentPage);
  if (tell) {
    screen::WindowOpen(30, 1, 76, 5, "Locate Entry");
    screen::PutText("\n Name not found on file.");
    screen::KeyBuffer k;
    screen::WaitKey(k);
    screen::WindowClose();
  }
  screenState.highlightPending = true;
}

void LocateCommand() {
  screen::WindowOpen(30, 1, 76, 5, "Locate Entry");
  screen::PutText("\n Enter Name: ");
  char text[31] = {};
  const bool esc = screen::InputNewLine(text, 30, 0);
  screen::WindowClose();
  if (esc) return;
  // EntryMatches compares with fields in upper case, so the search text must be in upper case too.
  foundation::UpperCase(text);
  foundation::CopyBounded(screenState.locateText, text, sizeof screenState.locateText);
  // The search starts at the first slot of the page shown, not at the start of the file.
  screenState.locateNext = 0;
  const int before = dir.currentPage, slotBefore = dir.currentSlot;
  dir.currentSlot = slotBefore;
  const bool found = FindEntry(screenState.locateText);
  if (!found) dir.currentSlot = slotBefore;
  Located(found, before, true);
}

// Goes on with the text of the last Locate, from the slot after its hit. A miss closes the window
// without a message and resets locateNext, so another press starts at the top of the shown page.
void NextLocateCommand() {
  screen::WindowOpen(40, 1, 53, 5, "");
  screen::PutText("\n Searching ");
  const int before = dir.currentPage, slotBefore = dir.currentSlot;
  const bool found = FindEntry(screenState.locateText);
  screen::WindowClose();
  if (!found) dir.currentSlot = slotBefore;
  Located(found, before, false);
}

// The names of the .DIR files that match `pattern` in the directory of setting DP, one picked.
bool PickDirectory(const std::string& pattern, std::string& picked) {
  std::string base = config::settings.DP;
  if (!base.empty() && base.back() != '\\') base += '\\';
  std::vector<std::string> names;
  pc::dos::Dta search;
  // DOS writes its search results to the current transfer area. It points to the local record
  // during the search and must be set back before that record goes out of scope.
  pc::dos::Dta* saved = pc::dos::SetDta(&search);
  // Fifteen names at most, which puts the end of the pick window at row 19.
  for (int rc = pc::dos::FindFirst(base + pattern + ".DIR", 0); rc == 0 && names.size() < 15; rc = pc::dos::FindNext()) {
    std::string name = search.name;
    const auto dot = name.find('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  pc::dos::SetDta(saved);
  if (names.empty()) return false;
  std::sort(names.begin(), names.end());
  const int count = static_cast<int>(names.size());
  screen::WindowOpen(58, 2, 72, 4 + count, "Pick");
  int at = 0;
  const auto draw = [&] {
    for (int i = 0; i < count; ++i)
      DrawText(2, i + 1, Format("%-9s", names[static_cast<std::size_t>(i)].c_str()), i == at ? HighlightAttr() : WindowAttr());
  };
  bool chosen = false;
  for (;;) {
    draw();
    screen::KeyBuffer k;
    screen::WaitKey(k);
    // The bar stops at the first and last name instead of wrapping round.
    if (k.extended() && k.code() == key::kUp) at = std::max(0, at - 1);
    else if (k.extended() && k.code() == key::kDown) at = std::min(count - 1, at + 1);
    else if (!k.extended() && k.character() == kEnter) { chosen = true; break; }
    else if (!k.extended() && k.character() == kEsc) break;
  }
  screen::WindowClose();
  if (chosen) picked = names[static_cast<std::size_t>(at)];
  return chosen;
}

// Closes the current directory file and opens another, chosen by name or from a list. A name with
// ? or *, or Tab on an empty or unchanged name, leads to the pick list. If the new file cannot be
// opened, the old name is restored and its file opened again.
void ExchangeDirectory() {
  screen::WindowOpen(21, 1, 77, 7, "Exch Phone Directory");
  screen::ShowAt(1, 5, " [ Tab ] Pick List");
  char name[9] = {};
  foundation::CopyBounded(name, config::settings.PD.c_str(), sizeof name);
  screen::ShowAt(1, 2, " Enter directory name: ");
  const int column = screen::WhereX();
  screen::PutText(name);
  const bool esc = screen::InputLineAt(column, 2, name, 8, 0);
  const bool tab = screen::inputEndKey == 9;
  std::string text = name;
  auto close = [] { screen::WindowClose(); };
  if (tab) {
    std::string upper = text, pd = config::settings.PD;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : pd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Tab without a name of one's own lists all directories; with another name typed, that name is
    // used.
    if (text.empty() || upper == pd) text = "*";
  }
  if ((esc && !tab) || text.empty()) return close();
  serial::OnDisconnect();
  // Slot and page numbers refer to the file being left, so they must not be used to book a call in
  // the new one.
  dir.dialedSlot = dir.dialedPage = 0;
  char trimmed[32];
  foundation::CopyBounded(trimmed, text.c_str(), sizeof trimmed);
  foundation::TrimBlanks(trimmed);
  foundation::UpperCase(trimmed);
  text = trimmed;
  if (!ValidDirectoryName(text)) {
    screen::PutText("\n Filename must not contain special characters.");
    screen::KeyBuffer k;
    screen::WaitKey(k);
    return close();
  }
  // Cut to eight characters first and at the dot afterwards: LOCAL.DIR becomes LOCAL.DI and then
  // LOCAL.
  if (text.size() > 8) text.resize(8);
  const auto dot = text.find('.', 1);
  if (dot != std::string::npos) text.resize(dot);
  if (text.find_first_of("?*") != std::string::npos) {
    std::string picked;
    if (!PickDirectory(text, picked)) return close();
    text = picked;
    screen::ShowAt(column, 2, Format("%-8s", text.c_str()));
  }
  if (text.empty() || text == config::settings.PD) return close();
  // The old file is closed before PD changes, and the new name is set before the next file is
  // opened.
  ClosePhoneDirectory();
  const std::string old = config::settings.PD;
  config::settings.PD = text;
  if (OpenPhoneDirectory(false) == 1) {
    dir.currentPage = 0;
    dir.currentSlot = 1;
    screenState.locateNext = 0;
    dir.dialedPage = 0;
    core::ConfigFileIoOverDos io;
    // Saved just after the new directory has opened, so a failed name does not reach the
    // configuration file.
    config::SaveConfig(io);
  } else {
    config::settings.PD = old;
    OpenPhoneDirectory(false);
  }
  close();
  DrawDirectoryName();
  DrawPage();
}

// The key that started the command is already the first character of the answer, and the cursor is
// placed behind it.
void AutoDial(char first) {
  serial::OnDisconnect();
  screen::WindowOpen(32, 1, 75, 14, "Auto Dial");
  ShowIndicatorList();
  screen::PutText("\n\n Entry Number: ");
  char answer[8] = {first, 0};
  const int column = screen::WhereX(), row = screen::WhereY();
  screen::PutText(answer);
  screen::GotoXY(column + 1, row);
  const int end = screen::InputLine(answer, 7, 1, screen::InputEnd::kEnterEscTab);
  if (end == kEsc || answer[0] == '\0') {
    screen::WindowClose();
    return;
  }
  std::string text = answer, prefixes, suffixes;
  // "-12+" is split into prefix "-", entry 12 and suffix "+", with at most two indicators from
  // each end. DialEntry passes them on to BuildDialCommand, which adds those stored with the
  // number.
  for (int i = 0; i < 2 && !text.empty() && IsIndicator(text.back()); ++i) {
    suffixes.insert(suffixes.begin(), text.back());
    text.pop_back();
  }
  for (int i = 0; i < 2 && !text.empty() && IsIndicator(text.front()); ++i) {
    prefixes += text.front();
    text.erase(0, 1);
  }
  bool changed = false;
  // Text without a number gives 0, which lies outside the file and ends in the message below.
  const int slot = GotoEntry(std::atoi(text.c_str()), changed);
  if (slot != 0 && InUse(dirPage[slot - 1])) {
    // Closed before dialing, since CallProgress opens a window of its own.
    screen::WindowClose();
    if (changed) DrawEntries();
    DrawHighlight();
    DialEntry(slot, prefixes, suffixes);
    return;
  }
  screen::PutText("\n Number not in use.");
  screen::KeyBuffer k;
  screen::WaitKey(k);
  screen::WindowClose();
  if (changed) DrawEntries();
}

// Steps over a page edge to the nearest slot of the neighbouring page, and stays put at the first
// and last slot of the file.
void MoveSlot(int delta) {
  int slot = dir.currentSlot + delta;
  if (slot < 1) {
    if (dir.currentPage == 0) return;
    --dir.currentPage;
    slot = kSlots;
    DrawPage();
  } else if (slot > kSlots) {
    if (dir.currentPage + 1 >= DirPageCount()) return;
    ++dir.currentPage;
    slot = 1;
    DrawPage();
  }
  dir.currentSlot = slot;
  screenState.highlightPending = true;
}

// Keeps the slot number and changes the page alone. The upper limit is not checked here, so
// callers compare with DirPageCount first.
void GotoPage(int page) {
  if (page < 0 || page == dir.currentPage) return;
  dir.currentPage = page;
  DrawPage();
}

// Runs one key; false when the screen ends.
bool HandleKey(int k) {
  switch (k) {
    case kEnter: DialEntry(dir.currentSlot, "", ""); break;
    case kEsc: return false;
    case ' ': ToggleMark(kSlots * dir.currentPage + dir.currentSlot, dir.currentPage); break;
    // A digit or one of these indicators opens Auto Dial and becomes the start of its answer.
    case '!': case '*': case '+': case '-': case '1': case '2': case '3': case '4': case '5': case '6':
    case '7': case '8': case '9': AutoDial(static_cast<char>(k)); break;
    case 'A': AddCommand(); break;
    case 'C': ChangeCommand(); break;
    case 'E': ExchangeDirectory(); break;
    case 'G': MarkCommand(); break;
    case 'K': KillCommand(); break;
    case 'L': LocateCommand(); break;
    case 'M': ManualDial(); break;
    case 'N': NextLocateCommand(); break;
    case 'R': ChangeDateCommand(); break;
    case 'S': serial::SendText("A\r"); break;
    // The six views form a ring: view 5 is followed by 0, and Left goes from 0 back to 5.
    case 'T': case kExt + key::kRight: SetView(screenState.view == 5 ? 0 : screenState.view + 1); break;
    case kExt + key::kLeft: SetView(screenState.view == 0 ? 5 : screenState.view - 1); break;
    case kExt + key::kHome:
      if (dir.currentPage != 0 || dir.currentSlot != 1) {
        // The slot is set before GotoPage, which returns without drawing when page 0 is already
        // shown; then just the highlight moves.
        dir.currentSlot = 1;
        screenState.highlightPending = true;
        GotoPage(0);
      }
      break;
    case kExt + key::kUp: MoveSlot(-1); break;
    case kExt + key::kDown: MoveSlot(1); break;
    case kExt + key::kPgUp: if (dir.currentPage > 0) GotoPage(dir.currentPage - 1); break;
    case kExt + key::kPgDn: if (dir.currentPage + 1 < DirPageCount()) GotoPage(dir.currentPage + 1); break;
    case kExt + key::kEnd: GotoPage(std::max(0, DirPageCount() - 1)); break;
    case kExt + key::kAltH:
      if (core::HelpCommand() == 1) return false;
      break;
    case kExt + key::kAltC: case kExt + key::kCtrlHome: case kExt + key::kAlt9: {
      screen::KeyBuffer command;
      // Takes the offset off again, because the command table expects the bare key code.
      command.SetExtended(static_cast<std::uint8_t>(k - kExt));
      core::DispatchCommand(command, false);
      break;
    }
    default:
      if (k >= kExt) {
        // An extended key without a meaning here closes the screen and is handed to the caller
        // through the result.
        screenState.exitKey = k;
        return false;
      }
      break;
  }
  return true;
}

// After a dial from this screen: the connection is started and the call recorded in its entry.
void RecordDialOutcome() {
  // Manual dials and failed attempts have dialedSlot 0 and are not booked.
  if (!dialer.fromDirectory || dir.dialedSlot < 1) return;
  if (dialer.dialState == kConnected) serial::OnConnect(callTarget.name, dialer.dialCommand);
  // An entry without a number is stamped as well. One with a dialing script is not: PostDial books
  // it after the script has connected.
  if (dialer.dialState == kConnected || dialer.dialState == kNoNumber) {
    // The dialed page must be in the buffer before the stamp, or the stamp would land in the same
    // slot of another page.
    if (dir.dialedPage != dir.currentPage) ReadDirPage(dir.dialedPage);
    StampCall(dir.dialedSlot - 1);
    WriteDirPage(dir.dialedPage);
  }
}

bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }

}  // namespace

// Reads single numbers and ranges: "3,5-7" gives 3, 5, 6 and 7. Other characters just separate,
// and duplicates are kept.
std::vector<int> MarkList(const std::string& answer) {
  std::vector<int> out;
  std::size_t i = 0;
  auto number = [&](int& value) {
    if (i >= answer.size() || !std::isdigit(static_cast<unsigned char>(answer[i]))) return false;
    value = 0;
    while (i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i]))) {
      // The cap keeps a long row of digits from overflowing an int.
      value = std::min(value * 10 + (answer[i] - '0'), 1'000'000);
      ++i;
    }
    return true;
  };
  while (i < answer.size()) {
    int from = 0;
    if (!number(from)) {
      ++i;  // a separator, or a character that is none of the above
      continue;
    }
    int to = from;
    if (i < answer.size() && answer[i] == '-') {
      ++i;
      // A range without an end, such as "5-", counts as the single number 5.
      if (!number(to)) to = from;
    }
    // A range that runs backwards, such as "7-5", gives nothing. The second test limits a range to
    // 100,000 numbers.
    for (int n = from; n <= to && n - from < 100'000; ++n) out.push_back(n);
  }
  return out;
}

// `text` must already be in upper case, since just the fields are converted here. Password and
// dialing script are not searched.
bool EntryMatches(const DirEntry& e, const char* text) {
  const char* fields[] = {e.name, e.hours, e.phone, e.logonScript, e.pcpCity, e.comment1, e.comment2};
  for (const char* field : fields) {
    char upper[64];
    foundation::CopyBounded(upper, field, sizeof upper);
    foundation::UpperCase(upper);
    if (std::strstr(upper, text) != nullptr) return true;
  }
  return false;
}

// Accepts 19, 38 and 115 as short forms: "38" gives 38400. An empty answer or a speed not listed
// gives the BA setting.
std::int32_t BaudOfAnswer(const char* answer) {
  const long typed = std::atol(answer);
  switch (typed) {
    case 19: return 19200;
    case 38: return 38400;
    case 115: return 115200;
    case 300: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400: case 115200:
      return static_cast<std::int32_t>(typed);
    default: return config::settings.BA;
  }
}

// Allows characters from ! to z except the listed ones, so blanks are refused. Dot, ? and * pass,
// because ExchangeDirectory deals with them afterwards. An empty name passes too and is caught
// there.
bool ValidDirectoryName(const std::string& name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < '!' || c > 'z' || std::strchr("|:\\/'`", c) != nullptr) return false;
  }
  return true;
}

// Returns three characters in each case, so the columns behind it stay in line. A to L are built
// in, and M to [ select rows 0 to 14 of the external table.
std::string ProtocolColumn(std::uint8_t letter) {
  const int c = std::toupper(letter);
  static const char* const kInternal[] = {"T  ", "1k ", "?  ", "X  ", "Wx ", "Y  ", "BY ", "?  ", "SL ", "CB ", "ML ", "?  "};
  if (c < 'A') return "   ";
  if (c <= 'L') return kInternal[c - 'A'];
  if (c <= '[') {
    const config::ProtocolRow& row = config::settings.ExternalProtocolTable[static_cast<std::size_t>(c - 'M')];
    std::string name = row.batFile;
    name.resize(3, ' ');
    return name;
  }
  return "   ";
}

// Builds the 78 columns of one row: number, mark and name at the left, and from column 36 the
// fields of the view. The columns must agree with kViewHeadings and with the positions where
// EditEntry and ChangeDateCommand edit.
std::string EntryLine(const DirEntry& e, int number, int view) {
  std::string line(78, ' ');
  Place(line, 1, Format("%3d", number));
  // An unused slot shows its number and nothing else.
  if (!InUse(e)) return line;
  Place(line, 4, Format("%c%-30s ", e.mark, e.name));
  switch (view) {
    case 0: {
      char date[6];
      foundation::SubText(date, sizeof date, e.lastDate, 1, 5);
      Place(line, 36, Format("%-12s%-25s%-5s", e.hours, e.phone, date));
      break;
    }
    case 1: {
      // Left blank when there are no calls. Minutes are split into hours and minutes: 125 shows as
      // 2:05.
      if (Calls(e) != 0)
        Place(line, 36, Format("%5d%4ld:%02ld", Calls(e), static_cast<long>(ConnectMinutes(e) / 60),
                               static_cast<long>(ConnectMinutes(e) % 60)));
      Place(line, 49, Format("%-9s%-6s", e.lastDate, e.lastTime) + ProtocolColumn(e.protocol));
      // Shown in units of 1024 bytes, rounded down: 2047 bytes show as 1. Both columns stay blank
      // when both totals are 0.
      if (UploadBytes(e) != 0 || DownloadBytes(e) != 0)
        Place(line, 67, Format("%5ld%6ld", static_cast<long>(UploadBytes(e) / 1024), static_cast<long>(DownloadBytes(e) / 1024)));
      break;
    }
    case 2: {
      char dialing[14] = {};
      std::memcpy(dialing, e.dialingScript, sizeof e.dialingScript);
      Place(line, 36, Format("  %-14s%-14s", e.logonScript, dialing) + ProtocolColumn(e.protocol) + Format(" %-7s", e.pcpCity));
      break;
    }
    case 3:
      // One asterisk per character, so the length of the password shows but not its text.
      Place(line, 36, Format("%-24s", std::string(std::strlen(e.password), '*').c_str()));
      Place(line, 66, Word(e.vtMode));
      Place(line, 72, Word(e.strip));
      // Column 78 is the last one, so just the first letter of the word appears.
      Place(line, 78, Word(e.halfDuplex));
      break;
    case 4:
      Place(line, 36, Format("%-32s %s %d%c%d", e.comment1, BaudText(Baud(e)).c_str(), e.dataBits,
                             kParityLetters[e.parity < 4 ? e.parity : 0], e.stopBits));
      break;
    default:
      Place(line, 36, Format("%-42s", e.comment2));
      break;
  }
  return line;
}

// Returns the dial state and the code of a key the caller should run next, or 0 for none. If the
// directory cannot be opened, it returns at once with no dial made.
DirectoryResult DirectoryScreen() {
  screenState.exitKey = 0;
  callTarget.logonScript[0] = '\0';
  dialer.busyFlag = false;
  dialer.dialState = kNothing;
  screenState.drawnSlot = 0;
  screenState.highlightPending = true;
  serial::call.skipDisconnectOnce = false;
  // Sent just while offline, because during a connection the string would go to the other end
  // instead of the modem.
  if (!serial::call.online) serial::SendModemString(config::settings.SY);
  // The blanks in the title leave room for the name that DrawDirectoryName writes there.
  screen::WindowOpen(1, 1, 80, 24, "[Esc] Exit.  Phone Dir:          ");
  if (OpenPhoneDirectory(true) != 1) {
    screen::WindowClose();
    return {dialer.dialState, 0};
  }
  if (dir.currentSlot < 1 || dir.currentSlot > kSlots) dir.currentSlot = 1;
  DrawDirectoryName();
  screen::HideCursor();
  DrawScreen();
  for (;;) {
    if (screenState.highlightPending) DrawHighlight();
    screen::HideCursor();
    screen::GotoXY(78, 22);
    screen::KeyBuffer k;
    screen::WaitKey(k);
    const int code = k.extended() ? kExt + k.code() : std::toupper(k.character());
    const bool goOn = HandleKey(code);
    // Tested before goOn, so that an outcome is booked while the directory file is still open.
    if (dialer.dialState != kNothing) {
      RecordDialOutcome();
      break;
    }
    if (dialer.busyFlag && FlagOn(config::settings.AR)) {
      // With AR on, a busy number leaves the screen as if Alt-G had been pressed, which is the key
      // of the redial command.
      screenState.exitKey = kExt + key::kAltG;
      break;
    }
    if (!goOn) break;
    if (screen::windowDepth == 0) break;  // a command closed every window (Help's choice)
  }
  screen::ShowCursor();
  ClosePhoneDirectory();
  screen::WindowClose();
  // Turns the key back into its bare code; an exitKey of 0 means nothing is handed on.
  const std::uint8_t handed = screenState.exitKey >= kExt ? static_cast<std::uint8_t>(screenState.exitKey - kExt) : 0;
  return {dialer.dialState, handed};
}

}  // namespace zx::directory

/*
 * Runs the full-screen setup menus that edit the global settings in place. Each menu is a table of
 * items, mostly pointing at members of settings; RunMenu draws it, reads keys and sends the chosen
 * item to EditItem or to the menu's own edit hook, and a submenu item calls RunMenu again in a
 * nested window. Shared flags record what was opened. When the outer menu closes, ReconfigureMenu
 * normalizes, recolours and saves if anything was chosen; ApplyReconfigure has to follow, since it
 * puts the settings into effect and clears the flags for change and port.
 */
#include "config/setup_menus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "config/config_file.h"
#include "config/config_record.h"
#include "config/normalize_settings.h"
#include "config/text_rules.h"
#include "config/window_texts.h"
#include "core/config_file_io.h"
#include "core/startup.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "pc/bios.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::config {

// Set by RunMenu in menus of any depth and cleared by ApplyReconfigure; it means an item was
// opened, even if Esc then left its value alone.
bool anythingChosen = false;
bool portChosen = false;
bool coloursChosen = false;

namespace {

namespace key = screen::keycode;

constexpr int kEsc = 27, kEnter = 13, kBackspace = 8;

std::int16_t mxAtEntry = 8;

// Column of item `index`'s line and its row, relative to the window.
int ItemColumn(const MenuDescriptor& m, int index) {
  // Items fill the first column from top to bottom, then the next. A column takes 5 cells for the
  // number, then the label and the value: in the Reconfigure menu (19 rows, widths 24 and 11)
  // index 19 starts at column 1 + 1 * (5 + 24 + 11) = 41.
  return 1 + (index / m.rowsPerColumn) * (5 + m.labelWidth + m.valueWidth);
}
int ItemRow(const MenuDescriptor& m, int index) { return m.firstRow + index % m.rowsPerColumn; }
int FieldColumn(const MenuDescriptor& m, int index) { return ItemColumn(m, index) + 5 + m.labelWidth; }
int InnerWidth(const MenuDescriptor& m) { return m.right - m.left - 1; }
int ItemCount(const MenuDescriptor& m) { return static_cast<int>(m.items.size()); }

// Columns the value of item `index` may take: its column's width when another column is beside it, else
// up to its field's length within the window.
int ShownWidth(const MenuDescriptor& m, int index) {
  // In the Reconfigure menu index 13 has index 32 beside it and gets 11 cells although its field
  // is 13 long. Index 18 has no neighbour, since 18 + 19 is not below 37, so its 40-character
  // field is shown whole within a room of 78 - 30 + 1 = 49.
  const int room = InnerWidth(m) - FieldColumn(m, index) + 1;
  if (index + m.rowsPerColumn < ItemCount(m)) return std::min(m.valueWidth, room);
  return std::max(0, std::min(std::max(m.valueWidth, m.items[static_cast<std::size_t>(index)].fieldLength), room));
}

// A setting is read through an untyped pointer, so kind must match the type behind it:
// std::int16_t for kNumber and kParity, std::int32_t for kLongNumber, char for kCharacter.
std::string ValueText(const MenuItem& item) {
  char text[24];
  switch (item.kind) {
    case ValueKind::kText: return *static_cast<std::string*>(item.setting);
    case ValueKind::kNumber: std::snprintf(text, sizeof text, "%d", *static_cast<std::int16_t*>(item.setting)); return text;
    case ValueKind::kLongNumber:
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(*static_cast<std::int32_t*>(item.setting)));
      return text;
    case ValueKind::kParity: return std::string(1, "NEOM"[std::clamp<int>(*static_cast<std::int16_t*>(item.setting), 0, 3)]);
    case ValueKind::kCharacter: return std::string(1, *static_cast<char*>(item.setting));
    case ValueKind::kSubmenu: return "";
    case ValueKind::kAbsent: return "n/a";
  }
  return "";
}

// Cuts as well as pads: ab at width 4 gets two blanks, abcdef becomes abcd, and a negative width
// gives an empty text.
std::string Padded(std::string text, int width) {
  text.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return text;
}

void ShowItem(const MenuDescriptor& m, int index, bool highlighted) {
  const ConfigRecord& s = settings;
  if (highlighted) screen::SetColours(s.DU, s.DV);
  screen::ShowAt(ItemColumn(m, index), ItemRow(m, index), m.line != nullptr ? m.line(index) : ItemLine(m, index));
  screen::SetColours(s.WF, s.WB);
}

// The menu's screen: its items, its prompt, its own decoration. Leaves the cursor after the prompt.
struct MenuScreen {
  const MenuDescriptor& menu;
  int current = 0;
  int promptColumn = 1, promptRow = 1;

  void DrawItems() {
    for (int i = 0; i < ItemCount(menu); ++i) ShowItem(menu, i, i == current);
  }
  void Draw() {
    screen::SetColours(settings.WF, settings.WB);
    screen::ClearWindow();
    DrawItems();
    // The cursor goes to the last used row of the first column, and the prompts begin with two
    // line feeds, so the prompt lands below the list. With 37 items in 19 rows that row is
    // firstRow + 18.
    screen::GotoXY(1, menu.firstRow + std::min(ItemCount(menu), menu.rowsPerColumn) - 1);
    screen::PutText(menu.prompt);
    promptColumn = screen::WhereX();
    promptRow = screen::WhereY();
    if (menu.decorate != nullptr) menu.decorate();
  }
  void ToPrompt() { screen::GotoXY(promptColumn, promptRow); }
  void MoveTo(int index) {
    if (index == current) return;
    ShowItem(menu, current, false);
    current = index;
    ShowItem(menu, current, true);
  }
};

// The number typed at the prompt after a first digit (at most two digits); 0 when Esc ended it.
int ReadItemNumber(MenuScreen& ms, char first) {
  std::string digits(1, first);
  for (;;) {
    ms.ToPrompt();
    screen::PutText(Padded(digits, 2));
    screen::GotoXY(ms.promptColumn + static_cast<int>(digits.size()), ms.promptRow);
    screen::KeyBuffer k;
    screen::WaitKey(k);
    if (k.extended()) {
      if (k.code() == key::kUp || k.code() == key::kDown) break;
      continue;
    }
    const int c = k.character();
    if (c == kEnter) break;
    if (c == kEsc) {
      digits.clear();
      break;
    }
    if (c == kBackspace) {
      if (!digits.empty()) digits.pop_back();
    } else if (c >= '0' && c <= '9' && digits.size() < 2) {
      digits += static_cast<char>(c);
    }
  }
  ms.ToPrompt();
  screen::PutText("  ");
  ms.ToPrompt();
  return digits.empty() ? 0 : LeadingNumber(digits);
}

// Edits `text` in a field of `length` at (column, row); false when Esc ended it. A text longer than the
// field is kept whole unless its shown part was changed.
bool EditText(int column, int row, std::string& text, int length) {
  // One byte more than the field, all zero, so the text handed over and read back through c_str()
  // has room for its ending zero byte even when the field is full.
  std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
  const std::string shown = text.substr(0, static_cast<std::size_t>(length));
  std::memcpy(buffer.data(), shown.data(), shown.size());
  screen::ShowAt(column, row, Padded(shown, length));
  if (screen::InputLineAt(column, row, buffer.data(), length, 0)) return false;
  const std::string typed(buffer.c_str());
  // Only a changed text is stored: with a 50-character path in a 34-column field, Enter alone
  // keeps all 50, while changing one character replaces the whole with the shown part as edited.
  if (typed != shown) text = typed;
  return true;
}

// Goes through EditText on the decimal text. Comparing with the text from before means a number
// too long for its field survives plain Enter: 1000 in a 3-column field shows 100 but stays 1000.
bool EditNumber(int column, int row, std::int32_t& number, int length) {
  std::string text = std::to_string(number);
  const std::string before = text;
  if (!EditText(column, row, text, length)) return false;
  if (text != before) number = LeadingNumber(text);
  return true;
}

// Edits the item's setting in its field.
void EditItem(const MenuDescriptor& m, int index) {
  const MenuItem& item = m.items[static_cast<std::size_t>(index)];
  const int column = FieldColumn(m, index), row = ItemRow(m, index);
  switch (item.kind) {
    case ValueKind::kText:
      EditText(column, row, *static_cast<std::string*>(item.setting), item.fieldLength);
      break;
    case ValueKind::kNumber: {
      auto& setting = *static_cast<std::int16_t*>(item.setting);
      std::int32_t n = setting;
      if (EditNumber(column, row, n, item.fieldLength)) setting = Cut16(n);
      break;
    }
    case ValueKind::kLongNumber:
      EditNumber(column, row, *static_cast<std::int32_t*>(item.setting), item.fieldLength);
      break;
    case ValueKind::kParity: {
      auto& parity = *static_cast<std::int16_t*>(item.setting);
      std::string letter = ValueText(item);
      if (EditText(column, row, letter, 1) && !letter.empty()) {
        const char* at = std::strchr("NEOM", std::toupper(static_cast<unsigned char>(letter[0])));
        if (at != nullptr && *at != '\0') parity = static_cast<std::int16_t>(at - "NEOM");
      }
      break;
    }
    case ValueKind::kCharacter: {
      char& c = *static_cast<char*>(item.setting);
      std::string text(1, c);
      if (EditText(column, row, text, 1) && !text.empty()) c = text[0];
      break;
    }
    case ValueKind::kSubmenu:
      if (item.submenu != nullptr) item.submenu();
      break;
    case ValueKind::kAbsent:
      break;
  }
  // Runs after Esc too, since the edit's result is not passed on: opening the COM port item and
  // leaving it unchanged still marks the port for reopening.
  if (item.afterEdit != nullptr) item.afterEdit();
}

// The colour sample beside the Screen Colors list: window text in the window colours, bracketed keys
// in the highlight colours.
void DrawColourSample() {
  const ConfigRecord& s = settings;
  // The menu's window and cursor are saved because the sample is drawn by pointing the text window
  // at its own area; the window is restored before the cursor, whose position is relative to it.
  const screen::TextWindow menu = screen::textWindow();
  const int column = screen::WhereX(), row = screen::WhereY();
  screen::SetTextWindow(49, 7, 75, 16);
  screen::SetColours(s.WF, s.WB);
  screen::ClearWindow();
  bool marked = false;
  for (const char c : WindowText(2)) {
    if (c == '[') {
      marked = true;
      screen::SetColours(s.HF, s.HB);
    }
    screen::PutChar(static_cast<std::uint8_t>(c));
    if (c == ']' && marked) {
      marked = false;
      screen::SetColours(s.WF, s.WB);
    }
  }
  screen::SetTextWindow(menu.left, menu.top, menu.right, menu.bottom);
  screen::SetColours(s.WF, s.WB);
  screen::GotoXY(column, row);
}

void ColourEdited() {
  coloursChosen = true;
  DrawColourSample();
}

void PortItemChosen() { portChosen = true; }
void EmulationEdited() { RecomputeEmulationMode(settings, derived); }
void BlankTimeEdited() {
  derived.blankTimeout = static_cast<std::int32_t>(settings.SB) * 6000;
  core::RestartBlanker();
}

// Short name for the tables below. Their items keep addresses of members of settings, so those
// members have to stay where they are while the program runs.
ConfigRecord& S = settings;

MenuItem Text(const char* label, std::string& s, int length) { return {label, ValueKind::kText, &s, length}; }
MenuItem Number(const char* label, std::int16_t& n, int length, void (*after)() = nullptr) {
  return {label, ValueKind::kNumber, &n, length, nullptr, after};
}
MenuItem Long(const char* label, std::int32_t& n, int length) { return {label, ValueKind::kLongNumber, &n, length}; }
MenuItem Sub(const char* label, void (*menu)()) { return {label, ValueKind::kSubmenu, nullptr, 0, menu}; }
MenuItem Absent(const char* label) { return {label, ValueKind::kAbsent, nullptr, 0}; }

// Uses the number of items as rowsPerColumn, which gives a single column: index / rowsPerColumn is
// 0 throughout, and Left and Right find no column to go to. The result refers to items without
// copying them, so the array must live on; the tables below are static.
MenuDescriptor Submenu(int left, int top, int right, int bottom, const char* title, std::span<const MenuItem> items,
                       int labelWidth, int valueWidth) {
  return {left, top, right, bottom, title, items, labelWidth, valueWidth, static_cast<int>(items.size()),
          "\n\n   Which One? "};
}
void RunSubmenu(int left, int top, int right, int bottom, const char* title, std::span<const MenuItem> items,
                int labelWidth, int valueWidth) {
  RunMenu(Submenu(left, top, right, bottom, title, items, labelWidth, valueWidth));
}

}  // namespace

// Recolours what the terminal area shows in the old on-line colours, and the status line.
void RedrawForColours(std::uint8_t oldAttribute) {
  screen::SetColours(settings.FG, settings.BG);
  const std::uint8_t now = screen::currentAttribute();
  for (int row = 1; row <= emulation::TerminalRows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint16_t cell = screen::CellAt(column, row);
      // Cells in other attributes are left alone; in a matching cell the character in the low byte
      // is kept and only the attribute is replaced.
      if ((cell >> 8) == oldAttribute) screen::PutCellAt(column, row, static_cast<std::uint8_t>(cell & 0xFF), now);
    }
  }
  if (emulation::TerminalRows() == 24) {
    core::DrawStatusBase();
    core::RequestStatusRedraw();
    core::DrawStatusLine();
  }
}

// Has the console work out the attribute by setting the online colours for a moment, then puts the
// caller's colours back. The value follows settings as it stands, so it has to be taken before the
// menus change FG or BG.
std::uint8_t OnlineAttribute() {
  const int fg = screen::foregroundColour(), bg = screen::backgroundColour();
  screen::SetColours(settings.FG, settings.BG);
  const std::uint8_t attribute = screen::currentAttribute();
  screen::SetColours(fg, bg);
  return attribute;
}

// The default line: number, label and value at fixed widths. The number part is 5 cells for up to
// 99 items, which is the 5 in ItemColumn and FieldColumn; changing one means changing the others.
// Index 0 gives two blanks, 1, a point and a blank.
std::string ItemLine(const MenuDescriptor& m, int index) {
  const MenuItem& item = m.items[static_cast<std::size_t>(index)];
  char head[16];
  std::snprintf(head, sizeof head, " %2d. ", index + 1);
  std::string line = head + Padded(item.label, m.labelWidth);
  return line + Padded(ValueText(item), ShownWidth(m, index));
}

// Runs one menu until Esc and returns whether an item was opened. It is re-entered for submenus:
// the inner call opens its window over this one and closes it before returning, after which choose
// redraws these items.
bool RunMenu(const MenuDescriptor& m) {
  screen::WindowOpen(m.left, m.top, m.right, m.bottom, m.title);
  MenuScreen ms{m};
  ms.Draw();
  const int count = ItemCount(m);
  bool chosen = false;
  auto choose = [&](int index) {
    ms.MoveTo(index);
    if (m.items[static_cast<std::size_t>(index)].kind == ValueKind::kAbsent) return;
    chosen = anythingChosen = true;
    if (m.edit != nullptr) {
      m.edit(index);
    } else {
      EditItem(m, index);
    }
    ms.DrawItems();  // a long field or a submenu may have covered other lines
  };
  for (;;) {
    ms.ToPrompt();
    screen::KeyBuffer k;
    screen::WaitKey(k);
    if (k.extended()) {
      const int r = m.rowsPerColumn;
      switch (k.code()) {
        case key::kUp: ms.MoveTo((ms.current + count - 1) % count); break;
        case key::kDown: ms.MoveTo((ms.current + 1) % count); break;
        case key::kLeft: if (ms.current - r >= 0) ms.MoveTo(ms.current - r); break;
        // A move that would land past the last item is dropped: with 19 rows and 37 items, index
        // 17 goes to 36 and index 18 stays.
        case key::kRight: if (ms.current + r < count) ms.MoveTo(ms.current + r); break;
        default: break;
      }
      continue;
    }
    const int c = k.character();
    if (c == kEsc) break;
    if (c == kEnter) {
      choose(ms.current);
    } else if (c >= '1' && c <= '9') {
      const int n = ReadItemNumber(ms, static_cast<char>(c));
      if (n >= 1 && n <= count) choose(n - 1);
    }
  }
  screen::WindowClose();
  return chosen;
}

// ---- The submenus.

void BaudRatesMenu() {
  // 32-bit items, as 115200 does not fit in 16 bits. Shorthand and unsupported speeds are accepted
  // here and settled by NormalizeSettings later: 115 becomes 115200, and 14400 as a minimum
  // becomes the default rate.
  static const MenuItem items[] = {
      Long("Default baud rate ...", S.BA, 6),
      Long("Minimum baud rate ...", S.LB, 6),
      Long("Maximum baud rate ...", S.MB, 6),
  };
  RunSubmenu(22, 9, 59, 16, "Baud Rates", items, 23, 6);
}

void AsciiMacrosMenu() {
  static const MenuItem items[] = {
      Text("Line pacing character ............", S.PC, 2),
      Text("End-of-Line mode (LF/CR/CRLF) ....", S.EL, 5),
      Number("ASCII line delay, millisec .......", S.ED, 4),
      Number("ASCII character delay, millisec ..", S.AD, 4),
      Text("ASCII Local Echo .................", S.AE, 5),
      Text("Pad empty lines with blanks? .....", S.BP, 5),
      Number("Macro character delay, millisec ..", S.MD, 4),
  };
  RunSubmenu(15, 6, 66, 17, "", items, 36, 5);
}

void PathNamesMenu() {
  static const MenuItem items[] = {
      Text("Phone Directory PATH .........", S.DP, 34),
      Text("Default Upload directory .....", S.UP, 34),
      Text("Default Download directory ...", S.TP, 34),
      Text("Default Script directory .....", S.SP, 34),
      Absent("Default File Section PATH ...."),
      Absent("Default Message Base PATH ...."),
      Absent("Sysop Message Base PATH ......"),
      Absent("BBS/CBS File PATH ............"),
      Text("Default Capture directory ....", S.CP, 34),
      Text("Log file PATH ................", S.LO, 34),
  };
  RunSubmenu(3, 5, 78, 19, "", items, 32, 34);
}

void ScreenColorsMenu() {
  static const auto colour = [](const char* label, std::int16_t& n) { return Number(label, n, 2, ColourEdited); };
  static const MenuItem items[] = {
      colour("Online foreground ............", S.FG), colour("Online background ............", S.BG),
      colour("Window foreground ............", S.WF), colour("Window background ............", S.WB),
      colour("Window frame foreground ......", S.WR), colour("Window frame background ......", S.WS),
      colour("Window title foreground ......", S.WU), colour("Window title background ......", S.WV),
      colour("Option hi-lite foreground ....", S.HF), colour("Option hi-lite background ....", S.HB),
      colour("Option lo-lite foreground ....", S.OF), colour("Option lo-lite background ....", S.OB),
      colour("Status Line foreground .......", S.TF), colour("Status Line background .......", S.TB),
      colour("Phone Dir hi-lite foreground .", S.DU), colour("Phone Dir hi-lite background .", S.DV),
      colour("Chat Mode remote foreground ..", S.CR), colour("Chat Mode local foreground ...", S.CF),
  };
  MenuDescriptor menu = Submenu(4, 2, 77, 24, "", items, 33, 2);
  // The sample takes screen columns 49 to 75, right of the values, which end at the window's inner
  // column 1 + 5 + 33 + 2 - 1 = 40.
  menu.decorate = DrawColourSample;
  RunMenu(menu);
}

void FlowOptionsMenu() {
  // These are free text; nothing checks for TRUE or FALSE on entry. NormalizeSettings trims and
  // upper-cases them once the outer menu closes, so t and True are kept as T and TRUE.
  static const MenuItem items[] = {
      Text("Use CTS flow control? ............", S.CS, 5),
      Text("Use RTS flow control? ............", S.RS, 5),
      Text("Fixed DTE baud rate? .............", S.FD, 5),
  };
  RunSubmenu(15, 8, 65, 15, "CTS, RTS & DTE Options", items, 36, 5);
}

void MiscellaneousMenu() {
  static const MenuItem items[] = {
      Text("DMA option: FAST/SLOW ........", S.DM, 4),
      Text("Check diskspace before D/L? ..", S.CK, 5),
      Number("Minutes until screen blanks ..", S.SB, 4, BlankTimeEdited),
      Text("Play music from BBS? .........", S.MM, 5),
      Absent("Host Mode: Modem init string ."),
      Absent("Modem answer string .........."),
      Text("BIOS Video, TRUE/FALSE/MIXED .", S.SO, 5),
      Text("BIOS Keyboard, TRUE/FALSE ....", S.BK, 5),
      Sub("Setup for non-Hayes modems.", NonHayesMenu),
      Text("Paginate printer output ......", S.PG, 5),
      Number("Lines per printed page .......", S.LP, 3),
      Text("Swap BackSpace & Del keys? ...", S.BS, 5),
      Absent("Default messages to NO KILL .."),
      Sub("CTS, RTS and DTE options.", FlowOptionsMenu),
      Number("BREAK time, millisecs ........", S.BL, 4),
      Number("~ delay time, millisecs ......", S.TL, 4),
      Text("ENQ answer back ..............", S.EQ, 34),
  };
  RunSubmenu(4, 3, 77, 24, "Miscellaneous", items, 32, 34);
}

void PrefixesMenu() {
  static const MenuItem items[] = {
      Text("Indicator char. [-] ...", S.DialIndicatorTable[0], 30),
      Text("      ''        [+] ...", S.DialIndicatorTable[1], 30),
      Text("      ''        [*] ...", S.DialIndicatorTable[2], 30),
      Text("      ''        [!] ...", S.DialIndicatorTable[3], 30),
      Text("      ''        [?] ...", S.DialIndicatorTable[4], 30),
      Text("      ''        [&] ...", S.DialIndicatorTable[5], 30),
  };
  RunSubmenu(9, 7, 72, 17, "Prefixes & Suffixes", items, 25, 30);
}

void LanSetupMenu() {
  static const MenuItem items[] = {
      Number("PID Number .", S.LN, 1),
      Text("PID Name ...", S.LD, 8),
      Text("LAN Path ...", S.LR, 44),
  };
  RunSubmenu(7, 9, 74, 16, "LAN Setup", items, 14, 44);
}

// ---- External Protocols: one row of six fields per protocol.

namespace {

// A zero byte printed with %c would end the C string in ProtocolLine and drop the rest of the row.
char Shown(char c) { return c == '\0' ? ' ' : c; }

// Stands in for ItemLine through the menu's line hook. The format places the fields at columns 12,
// 28, 37, 44, 52 and 59, the columns EditProtocolRow edits at, so the two must change together. A
// row whose menuChar is no letter or digit counts as empty and shows underscores.
std::string ProtocolLine(int index) {
  const ProtocolRow& row = settings.ExternalProtocolTable[static_cast<std::size_t>(index)];
  char text[96];
  std::snprintf(text, sizeof text, "     %2d.  ", index + 1);
  std::string line = text;
  if (!IsAsciiLetterOrDigit(row.menuChar)) return line + " ____________    __       _      _       _      _";
  std::snprintf(text, sizeof text, " %-12.12s    %-2.2s       %c      %c       %c      %c", row.name.c_str(),
                row.batFile.c_str(), Shown(row.menuChar), Shown(row.batch), Shown(row.twoWay), Shown(row.overlay));
  return line + text;
}

// A one-character field; an emptied field leaves a blank. False when Esc ended it.
bool EditChar(int column, int row, char& c) {
  std::string text = c == ' ' ? "" : std::string(1, c);
  if (!EditText(column, row, text, 1)) return false;
  c = text.empty() ? ' ' : text[0];
  return true;
}

void EditProtocolRow(int index) {
  ProtocolRow& entry = settings.ExternalProtocolTable[static_cast<std::size_t>(index)];
  // Row 4 matches firstRow in ExternalProtocolsMenu, so index 0 is edited on the line it is shown
  // on.
  const int row = 4 + index;
  if (!IsAsciiLetterOrDigit(entry.menuChar)) {  // an empty row starts from blank fields
    screen::ShowAt(11, row, Padded("", 49));
    if (entry.name.empty() || entry.name.find_first_not_of(' ') == std::string::npos) entry.name.clear();
    if (entry.batFile.find_first_not_of(' ') == std::string::npos) entry.batFile.clear();
  }
  // Esc in a field ends the row but keeps the fields already passed. A new row left without a
  // letter or digit as its menu character is cleared as a whole by NormalizeSettings.
  if (!EditText(12, row, entry.name, 12)) return;
  if (!EditText(28, row, entry.batFile, 2)) return;
  if (!EditChar(37, row, entry.menuChar)) return;
  if (!EditChar(44, row, entry.batch)) return;
  if (!EditChar(52, row, entry.twoWay)) return;
  EditChar(59, row, entry.overlay);
}

void ProtocolHeadings() {
  screen::ShowAt(1, 1, "             Protocol     BAT     Menu   Batch   Two    Over");
  screen::ShowAt(1, 2, "      No      Name        File    Char   XFER?   Way?   Lay(1)");
  struct Rule {
    int column, length;
  };
  static constexpr Rule kRules[] = {{6, 3}, {12, 12}, {27, 4}, {35, 4}, {42, 5}, {50, 4}, {57, 6}};
  for (const Rule& r : kRules) screen::ShowAt(r.column, 3, std::string(static_cast<std::size_t>(r.length), '\xcd'));
}

}  // namespace

void ExternalProtocolsMenu() {
  // The rows carry no label or setting: they give the menu its item count, while the line and edit
  // hooks work on ExternalProtocolTable by index. RunMenu still looks at their kind, which must
  // not be kAbsent, or the edit hook would not be reached.
  static MenuItem rows[kProtocolRows];
  MenuDescriptor menu{7, 1, 74, 24, "External Protocols", rows, 0, 0, kProtocolRows,
                      "\n\n    (1)  Requires the /V:E command line option to activate.\n\n    Which One? "};
  menu.firstRow = 4;
  menu.decorate = ProtocolHeadings;
  menu.line = ProtocolLine;
  menu.edit = EditProtocolRow;
  RunMenu(menu);
}

// ---- Modem Result Codes and Non-Hayes Modem Setup.

void ResultCodesMenu() {
  static const char* const kLabels[kResultCodeRows] = {
      "Okay ............", "Connect 300 .....", "Ring, local .....", "No Carrier ......", "Error ...........",
      "Connect 1200 ....", "No Dial Tone ....", "Busy ............", "No Answer .......", "Connect 4800 ....",
      "Connect 2400 ....", "Ringing, remote .", "Voice Answered ..", "Connect 9600 ....", "  \"   4800/MNP ..",
      "  \"   1200/MNP ..", "  \"   2400/MNP ..", "  \"   9600/MNP ..", "  \"  19200/MNP .."};
  static MenuItem items[kResultCodeRows];
  // The label order is the table's row order, so row 7 is Busy; moving a label would show it
  // against another code's text.
  for (int i = 0; i < kResultCodeRows; ++i)
    items[i] = Text(kLabels[i], S.ResultCodeTable[static_cast<std::size_t>(i)], static_cast<int>(kResultCodeMax));
  RunSubmenu(7, 1, 75, 24, "Modem Result Codes", items, 20, 40);
}

void NonHayesMenu() {
  auto& speed = S.NonHayesSpeedCommands;
  // Format slots follow DataFormatIndex, (data bits - 7) * 4 + parity: 8-E is 4 + 1 = 5, so each
  // label must stay with its slot.
  auto& format = S.NonHayesFormatCommands;
  constexpr int n = static_cast<int>(kNonHayesMax);
  // Speed slot 1 (600) has no item: that rate is never set.
  static const MenuItem items[] = {
      Text("Set modem speed  300 ..", speed[0], n), Text("      \"         1200 ..", speed[2], n),
      Text("      \"         2400 ..", speed[3], n), Text("      \"         4800 ..", speed[4], n),
      Text("      \"         9600 ..", speed[5], n), Text("      \"        19200 ..", speed[6], n),
      Text("      \"        38400 ..", speed[7], n), Text("      \"       115200 ..", speed[8], n),
      Text("Set data format 7-N ...", format[0], n), Text("      \"         7-E ...", format[1], n),
      Text("      \"         7-O ...", format[2], n), Text("      \"         7-M ...", format[3], n),
      Text("      \"         8-N ...", format[4], n), Text("      \"         8-E ...", format[5], n),
      Text("      \"         8-O ...", format[6], n), Text("      \"         8-M ...", format[7], n),
  };
  RunSubmenu(16, 3, 64, 23, "Non-Hayes Modem Setup", items, 25, n);
}

// ---- The Reconfigure menu.

int ReconfigureMenu() {
  static const MenuItem items[] = {
      {"COM port (1-4) ......", ValueKind::kNumber, &S.CM, 1, nullptr, PortItemChosen},
      Number("Number of stopbits ..", S.ST, 1),
      Number("Number of databits ..", S.DA, 1),
      {"Parity type .........", ValueKind::kParity, &S.PA, 1},
      Sub("Baud Rates.", BaudRatesMenu),
      Sub("External Protocols.", ExternalProtocolsMenu),
      Number("XON char, decimal ...", S.XO, 3),
      Number("XOFF char, decimal ..", S.XF, 3),
      Number("Capture Buffer, KB ..", S.CL, 3),
      {"VT100,52 emulation ..", ValueKind::kText, &S.VT, 5, nullptr, EmulationEdited},
      Number("Seconds until redial.", S.RT, 5),
      Text("Is carrier forced? ..", S.FC, 5),
      Number("Carrier timeout .....", S.CT, 5),
      Text("Modem dial prefix ...", S.PR, 13),
      Text("Modem dial postfix ..", S.PO, 13),
      Text("Modem speaker - ON ..", S.SY, 13),
      Text("Modem speaker - OFF .", S.SN, 13),
      Text("Modem hang-up .......", S.HU, 13),
      Text("Modem initialize ....", S.MI, 40),
      Text("Auto Linefeed mode ..", S.LF, 5),
      {"Macro comment char ..", ValueKind::kCharacter, &S.CC, 1},
      Number("# of Xmodem buffers .", S.MX, 3),
      Sub("ASCII Xmit & Macros.", AsciiMacrosMenu),
      Text("Keep a LOG file .....", S.LG, 5),
      Text("Auto line wrap mode .", S.AW, 5),
      Sub("Program PATH names.", PathNamesMenu),
      Sub("Dialing Pre/Suffixes.", PrefixesMenu),
      Sub("Screen Colors.", ScreenColorsMenu),
      Sub("Modem Result Codes.", ResultCodesMenu),
      Sub("Miscellaneous Opts.", MiscellaneousMenu),
      Text("Auto Redial on BUSY .", S.AR, 5),
      Text("Stop window whistle? ", S.WN, 5),
      Text("Exploding windows? ..", S.EW, 5),
      Text("8th bit stripping? ..", S.SR, 5),
      Text("Modem Off-Hook ......", S.HN, 8),
      Text("Modem On-Hook .......", S.HY, 8),
      Sub("LAN Parameters.", LanSetupMenu),
  };
  // Guards the layout below: with 19 rows per column, 37 items fill columns of 19 and 18.
  static_assert(std::size(items) == 37);
  const MenuDescriptor menu{1, 1, 80, 24, "Reconfigure.  Use: | for CR, ~ for delay.", items, 24, 11, 19,
                            "\n\n  Enter the number to change or [Esc] to exit: "};
  mxAtEntry = settings.MX;
  coloursChosen = false;
  // Taken before the menu runs, while online text on the screen still matches FG and BG;
  // afterwards RedrawForColours could no longer tell which cells to recolour.
  const std::uint8_t oldOnline = OnlineAttribute();
  RunMenu(menu);
  if (anythingChosen) {
    // Comes before SaveConfig, so that the cleaned values are saved: a speed typed as 19 is 19200
    // in the record by then.
    NormalizeSettings(settings, derived, pc::bios::ModelByte() == pc::bios::kModelPcJr);
    if (coloursChosen) RedrawForColours(oldOnline);
    core::ConfigFileIoOverDos io;
    SaveConfig(io);
  }
  return 0;
}

// The second half of a reconfiguration: ReconfigureMenu edits and saves, this puts the record into
// effect and readies the flags for the next round.
void ApplyReconfigure() {
  anythingChosen = false;
  screen::SetColours(settings.FG, settings.BG);
  if (screen::windowDepth == 0) screen::InitWindows();
  core::ApplySettings();
  // The port is closed and reopened only if its item was opened; portChosen is cleared so that the
  // next call leaves the port alone.
  if (portChosen) {
    portChosen = false;
    serial::PortClose();
    serial::PortOpen();
  }
  // MX sizes the transfer buffers; no transfer buffer is held in this build yet, so none is resized.
  mxAtEntry = settings.MX;
}

}  // namespace zx::config

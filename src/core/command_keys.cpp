/*
 * Routes extended keys to the handlers of the command table and implements the exit, doorway and
 * status line commands. DispatchCommand runs a handler and then whatever key code it hands back,
 * until one ends the chain. In doorway mode most keys bypass the table and go out through the
 * serial port. Settings changed on the way are applied once, after the chain.
 */
#include "core/command_keys.h"

#include <array>

#include "config/config_record.h"
#include "config/setup_menus.h"
#include "core/command_table.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "screen/console.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::core {

bool doorwayMode = false;
bool scriptRunning = false;
bool helpActive = false;

namespace {

// Taken when doorway mode is switched on and restored when it is switched off.
std::uint8_t emulationBeforeDoorway = emulation::kAnsi;

}  // namespace

void ExitCommand() {
  // A script ends the program without the question, as nobody may be there to answer it.
  if (scriptRunning) {
    quitRequested = true;
  } else {
    screen::WindowOpen(57, 18, 78, 22, "");
    screen::PutText("\n Exit Program? ");
    if (screen::AskYesNo() == 'Y') quitRequested = true;
    screen::WindowClose();
  }
  errorLevel = 0;
}

int ToggleDoorway() {
  doorwayMode = !doorwayMode;
  if (doorwayMode) {
    emulationBeforeDoorway = emulation::Mode();
    emulation::SetMode(emulation::kVt100);
    // With 24 rows the status line is showing, so Ctrl-Home is returned to hide it; 0 means that
    // the row count already fits.
    return emulation::TerminalRows() == 24 ? screen::keycode::kCtrlHome : 0;
  }
  emulation::SetMode(emulationBeforeDoorway);
  return emulation::TerminalRows() == 25 ? screen::keycode::kCtrlHome : 0;
}

void ToggleStatusLine() {
  int column, row;
  pc::bios::GetCursorPosition(column, row);
  // Copied before the next call replaces the current window.
  const screen::TextWindow window = screen::textWindow();
  screen::SetTextWindow(1, 1, 80, 25);
  emulation::SetTerminalRows(emulation::TerminalRows() == 24 ? 25 : 24);
  if (emulation::TerminalRows() == 24) {
    if (row == 24) {  // the cursor was on row 25: the text moves up a line first
      // The cursor row counts from 0, so 24 is the bottom line. The row number goes down with the
      // scrolled text to keep the cursor on its line.
      pc::bios::ScrollUp(1, screen::currentAttribute(), 0, 0, 79, 24);
      --row;
    }
    DrawStatusBase();
    RequestStatusRedraw();
    DrawStatusLine();
  } else {
    screen::SetColours(config::settings.FG, config::settings.BG);
    screen::ClearLineAt(1, 25);
  }
  // The terminal area follows the new row count; a window keeps its own rectangle.
  if (screen::windowDepth == 0) {
    screen::SetTextWindow(1, emulation::RegionTop(), 80, emulation::RegionBottom());
  } else {
    screen::SetTextWindow(window.left, window.top, window.right, window.bottom);
  }
  pc::bios::SetCursorPosition(column, std::min(row, emulation::TerminalRows() - 1));
}

int DispatchCommand(const screen::KeyBuffer& key, bool fromHelp) {
  std::uint8_t code = key.code();
  const CommandRow* row = FindCommand(code);
  if (doorwayMode && (row == nullptr || !(row->flags & CommandRow::kInDoorway))) {
    // A character of 27 is sent as 0, so the other side gets 0 and then the code, as the BIOS
    // reports extended keys.
    serial::PortPutByte(key.character() == 27 ? 0 : key.character());
    serial::PortPutByte(code);
    return 0;
  }
  int replaced = 0;
  // The doorway test is not repeated for follow-up keys. Switching doorway mode on relies on this:
  // its Ctrl-Home has no doorway flag and would otherwise go to the port instead of hiding the
  // status line.
  while (row != nullptr) {
    const CommandResult r = row->handler(fromHelp);
    if (r.kind == CommandResult::Kind::kScreenReplaced) replaced = 1;
    if (r.kind != CommandResult::Kind::kThenKey) break;
    code = r.nextKey;
    row = FindCommand(code);
  }
  // Settings a command changed that need more than their new value.
  if (config::anythingChosen) config::ApplyReconfigure();
  return replaced;
}

}  // namespace zx::core

/*
 * Shows the help window and runs commands from it until Esc, a quit request or a command that
 * leaves Help. helpActive stays true meanwhile, so a nested HelpCommand returns at once.
 */
#include "core/help_screen.h"

#include "config/window_texts.h"
#include "core/command_keys.h"
#include "core/command_table.h"
#include "core/program_state.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/print_marked.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::core {
namespace {

void OpenHelp() {
  serial::PurgeRx();
  screen::WindowOpen(1, 1, 80, 24, "Help");
  config::ShowWindowText(0);
  screen::NewLine();
  screen::GotoXY(18, screen::WhereY());
  screen::PrintMarked("Select a command or [Esc] to clear screen");
}

}  // namespace

int HelpCommand() {
  if (helpActive) return 0;
  helpActive = true;
  OpenHelp();
  int result = 0;
  for (;;) {
    screen::HideCursor();
    screen::KeyBuffer key;
    screen::WaitKey(key);
    screen::ShowCursor();
    if (!key.extended()) {
      if (key.character() == 27) break;
      continue;
    }
    const CommandRow* row = FindCommand(key.code());
    if (row != nullptr && (row->flags & CommandRow::kLeavesHelp)) {
      // The windows must be gone before the command draws, and the terminal is redrawn whatever
      // the command returns.
      screen::WindowCloseAll();
      DispatchCommand(key, true);
      helpActive = false;
      return 1;
    }
    // On 1 Help is rebuilt from closed windows, and the 1 is kept for the caller.
    if (DispatchCommand(key, true) == 1) {
      result = 1;
      screen::WindowCloseAll();
      OpenHelp();
    }
    if (quitRequested) break;
  }
  screen::WindowClose();
  helpActive = false;
  return result;
}

}  // namespace zx::core

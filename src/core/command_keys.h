// The terminal-mode command dispatcher and the commands that belong to no other subsystem.
#pragma once

#include "screen/keyboard.h"

namespace zx::core {

extern bool doorwayMode;
extern bool scriptRunning;
extern bool helpActive;

// Runs the command of an extended key (core/command_table.h). Returns 1 when the command replaced the
// terminal screen (the caller redraws it), else 0.
int DispatchCommand(const screen::KeyBuffer& key, bool fromHelp);
void ExitCommand();
// Returns the key to dispatch next (Ctrl-Home, to show or hide the status line), or 0.
int ToggleDoorway();
void ToggleStatusLine();

}  // namespace zx::core

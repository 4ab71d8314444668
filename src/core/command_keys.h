// Terminal-mode command keys: one dispatcher for every extended key.
#pragma once

#include "screen/keyboard.h"

namespace zx::core {

extern bool doorwayMode;
extern bool scriptRunning;
extern bool helpActive;

// Returns 1 when the command replaced the terminal screen (the caller redraws it), else 0.
int DispatchCommand(const screen::KeyBuffer& key, bool fromHelp);
void ExitCommand();
// Return the key to dispatch next (119 to show or hide the status line), or 0.
int ToggleDoorway();
void ToggleStatusLine();

// Commands of other modules bind themselves here as they come; an empty slot does nothing. A command
// returns 0, 1 when it replaced the terminal screen, or the code (15 and above) of a key to run next.
using Command = int (*)(bool fromHelp);
void BindCommand(std::uint8_t code, Command command);
bool CommandBound(std::uint8_t code);

}  // namespace zx::core

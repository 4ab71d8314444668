// Terminal-mode command keys: one dispatcher for every extended key.
#pragma once

#include "screen/keyboard.h"

namespace zx::core {

extern bool doorwayMode;
extern bool scriptRunning;

// Returns 1 when the command replaced the terminal screen (the caller redraws it), else 0.
int DispatchCommand(const screen::KeyBuffer& key, bool fromHelp);
void ExitCommand();

}  // namespace zx::core

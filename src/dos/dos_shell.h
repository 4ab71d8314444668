// The DOS shell command: the user's command interpreter, with the terminal handed to it.
#pragma once

namespace zx::dos {

// Runs COMSPEC interactively (on this host the user's $SHELL, else /bin/sh) and returns 1: the screen
// was given away, the caller redraws.
int DosShell();

}  // namespace zx::dos

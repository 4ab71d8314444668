// The DOS shell command: the user's command interpreter, with the terminal handed to it.
#pragma once

namespace zx::dos {

// Runs COMSPEC interactively (on this host the user's $SHELL, else /bin/sh) with the call kept up;
// the screen as it was comes back when the shell ends. Returns 0.
int DosShell();

}  // namespace zx::dos

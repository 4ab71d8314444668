// The DOS shell key: the user's command interpreter, with the call kept up.
#pragma once

namespace zx::dos {

// Returns 1 when the terminal screen must be drawn again.
int DosShell();

}  // namespace zx::dos

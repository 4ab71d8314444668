/*
 * Runs an interactive command interpreter, returning 0 even if it could not start.
 */
#include "dos/dos_shell.h"

#include "dos/dos_commands.h"

namespace zx::dos {

int DosShell() {
  RunDosCommand("");
  return 0;
}

}  // namespace zx::dos

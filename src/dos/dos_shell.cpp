#include "dos/dos_shell.h"

namespace zx::dos {

int DosShell() { return 0; }

}  // namespace zx::dos

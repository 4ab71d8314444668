#include "dos/dos_shell.h"

#include <optional>
#include <string>

#include "pc/dos.h"

namespace zx::dos {

int DosShell() {
  const std::optional<std::string> comspec = pc::dos::GetEnv("COMSPEC");
  pc::dos::Exec(comspec ? *comspec : "C:\\COMMAND.COM", "");
  return 1;
}

}  // namespace zx::dos

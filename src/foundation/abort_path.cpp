#include "foundation/abort_path.h"

#include "foundation/print.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::foundation {
namespace {
bool aborting = false;
}  // namespace

void AbortProgram(const char* message) {
  if (!aborting) {  // a failure inside the cleanup does not run it again
    aborting = true;
    serial::PortClose();  // the port and its vectors go back first
    screen::WindowCloseAll();
  }
  Print("\n\nProgram aborted!   %s\n\n", message);
  screen::ClearToEndOfLine();
}

}  // namespace zx::foundation

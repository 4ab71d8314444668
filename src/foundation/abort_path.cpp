#include "foundation/abort_path.h"

#include "foundation/print.h"
#include "screen/console.h"
#include "screen/windows.h"

namespace zx::foundation {
namespace {
void (*abortCleanup)() = nullptr;
bool aborting = false;
}  // namespace

void SetAbortCleanup(void (*cleanup)()) { abortCleanup = cleanup; }

void AbortProgram(const char* message) {
  if (!aborting) {  // a failure inside the cleanup does not run it again
    aborting = true;
    if (abortCleanup != nullptr) abortCleanup();
    screen::WindowCloseAll();
  }
  Print("\n\nProgram aborted!   %s\n\n", message);
  screen::ClearToEndOfLine();
}

}  // namespace zx::foundation

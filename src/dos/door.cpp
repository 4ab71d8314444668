#include "dos/door.h"

namespace zx::dos {

// No door has run until doors are built.
void DoorReentryLine() {}

}  // namespace zx::dos

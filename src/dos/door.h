// Doors: the call state handed across a door program and taken back on re-entry.
#pragma once

namespace zx::dos {

// After a door: the re-entry line shown when the terminal comes back.
void DoorReentryLine();

}  // namespace zx::dos

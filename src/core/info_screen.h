// Alt-J: the edition and version, free memory, the speed index and the serial port's state.
#pragma once

namespace zx::core {

void InfoScreen();

}  // namespace zx::core

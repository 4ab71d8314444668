// Alt-H: the help text of ZX.WIN, from which any command can be chosen.
#pragma once

namespace zx::core {

// Returns 1 when the terminal screen must be drawn again.
int HelpCommand();

}  // namespace zx::core

// The way out when the program cannot go on: the port is given back, the screen restored, and the
// reason shown. The caller then ends the program with exit code 1.
#pragma once

namespace zx::foundation {

void AbortProgram(const char* message);

}  // namespace zx::foundation

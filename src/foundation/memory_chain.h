// The walk of the DOS memory control blocks, and the program's exit.
#pragma once

#include <cstdint>

namespace zx::foundation {

// Returns the far address (segment << 16) of the master environment, the largest block that looks
// like an environment. A broken chain is listed and ends the program.
std::uint32_t MemoryChainWalk(bool print);
[[noreturn]] void ExitProgram(int code);

}  // namespace zx::foundation

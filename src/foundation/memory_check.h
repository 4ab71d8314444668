// The memory check: enough free memory and stack, or an orderly end with exit code 1. Also the large
// buffers, taken from DOS memory so that free memory means what it says.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zx::foundation {

// The stack the program may use. A host stack frame is several times the 16-bit one, so the budget
// is a host-sized one, far inside the host's own stack limit.
extern long stackSize;
constexpr long kStackReserve = 1280;

// Called first thing at entry; later measurements count from here.
void RecordStackBase();
long StackLeft();
// Free memory in kilobytes (the largest free block).
int FreeMemoryKilobytes();
void MemoryCheck(int kilobytes);

// A buffer in DOS memory (paragraph aligned), or nullptr.
std::uint8_t* AllocateFar(std::size_t bytes);
void FreeFar(std::uint8_t* buffer);

}  // namespace zx::foundation

/*
 * Measures free DOS memory and remaining stack, and hands out buffers from DOS memory. MemoryCheck
 * compares both measurements with their limits; stack use is counted from the address
 * RecordStackBase noted.
 */
#include "foundation/memory_check.h"

#include <cstdint>

#include "foundation/abort_path.h"
#include "foundation/print.h"
#include "pc/dos.h"
#include "pc/pc.h"

namespace zx::foundation {

long stackSize = 1L << 20;

namespace {
std::uintptr_t stackBase = 0;

// Must not be inlined: a frame of its own gives RecordStackBase and StackLeft comparable
// addresses.
__attribute__((noinline)) std::uintptr_t StackPointer() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}
}  // namespace

void RecordStackBase() { stackBase = StackPointer(); }

long StackLeft() {
  if (stackBase == 0) RecordStackBase();
  const std::uintptr_t now = StackPointer();
  // The stack grows downwards, so use is base minus current address. A caller above the recorded
  // base counts as using nothing.
  const long used = now < stackBase ? static_cast<long>(stackBase - now) : 0;
  return stackSize - used;
}

// DOS counts in paragraphs of 16 bytes: 40000 of them make 625 KB.
int FreeMemoryKilobytes() { return static_cast<int>(static_cast<long>(pc::dos::LargestFree()) * 16 / 1024); }

void MemoryCheck(int kilobytes) {
  const int freeKb = FreeMemoryKilobytes();
  const long stackLeft = StackLeft();
  if (freeKb >= kilobytes && stackLeft >= kStackReserve) return;
  Print("\nMemory left = %d  Memory limit = %d  Stack left = %ld", freeKb, kilobytes, stackLeft);
  AbortProgram("Out of memory!");
  pc::dos::Terminate(1);
}

std::uint8_t* AllocateFar(std::size_t bytes) {
  // 0xFFFF0 bytes is the most that fits a 16-bit paragraph count: it gives exactly 0xFFFF.
  if (bytes == 0 || bytes > 0xFFFF0) return nullptr;
  std::uint16_t segment = 0, largest = 0;
  if (pc::dos::Allocate(static_cast<std::uint16_t>((bytes + 15) / 16), segment, largest) < 0) return nullptr;
  return pc::Far(segment, 0);
}

// Recovers the segment from the distance to address 0:0, for example 0x20000 gives 0x2000. The
// pointer must therefore be the one AllocateFar returned, not one into the buffer.
void FreeFar(std::uint8_t* buffer) {
  if (buffer == nullptr) return;
  const auto offset = static_cast<std::size_t>(buffer - pc::Far(0, 0));
  pc::dos::Free(static_cast<std::uint16_t>(offset >> 4));
}

}  // namespace zx::foundation

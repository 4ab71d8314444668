/*
 * Walks the DOS memory control blocks from the first to the last, checking the chain and looking
 * for the largest environment on the way. MemoryChainWalk runs WalkChain quietly and, if the chain
 * is broken, once more with printing before it ends the program. ExitProgram makes the same check
 * before terminating, so a damaged chain turns the exit code into 1.
 */
#include "foundation/memory_chain.h"

#include "foundation/print.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::foundation {
namespace {

// Guards against re-entry: a nested call of MemoryChainWalk returns 0 instead of walking again.
bool walking = false;

bool IsLetter(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

struct Walk {
  bool broken = false;
  bool printed = false;
  std::uint32_t masterEnvironment = 0;
};

Walk WalkChain(bool print) {
  Walk w;
  w.printed = print;
  if (print) {
    screen::ClearWindow();
    Print("MEMORY CONTROL BLOCKS\n");
  }
  std::uint32_t largestEnvironment = 0;
  // Kept in 32 bits so that a step past 0xFFFF shows instead of wrapping: 0x9000 plus a size of
  // 0x7000 plus 1 gives 0x10001.
  std::uint32_t segment = pc::dos::FirstMcb();
  for (bool first = true;; first = false) {
    const auto seg = static_cast<std::uint16_t>(segment);
    const std::uint8_t signature = pc::Peek8(seg, 0);
    const std::uint16_t owner = pc::Peek16(seg, 1);
    const std::uint16_t size = pc::Peek16(seg, 3);
    // The block's contents start one paragraph after its control block, and their first two bytes
    // serve to guess the type.
    const std::uint8_t b0 = pc::Peek8(static_cast<std::uint16_t>(seg + 1), 0);
    const std::uint8_t b1 = pc::Peek8(static_cast<std::uint16_t>(seg + 1), 1);
    const char* type = "Unk";
    // The owner is tested first, as a free block may still hold old contents that look like an
    // environment or a program.
    if (owner == 0) {
      type = "Unused";
    } else if (IsLetter(b0) && (IsLetter(b1) || b1 == '=')) {
      type = "Env";
      // Among blocks of equal size the first one found is kept.
      if (size > largestEnvironment) {
        largestEnvironment = size;
        w.masterEnvironment = static_cast<std::uint32_t>(seg + 1) << 16;
      }
    } else if (b0 == 0xCD) {
      type = "Prog";
    } else if (first) {
      type = "Kernel";
    }
    if (print)
      Print("\nMCB Seg=%04X   MCB Status=%c   Owner's PSP=%04X   Length=%6ld   Type=%s", seg,
            signature >= 0x20 && signature < 0x7F ? signature : '?', owner, static_cast<long>(size) * 16, type);
    if (signature != 'M' && signature != 'Z') w.broken = true;
    // 'M' means another block follows and 'Z' marks the last. With another signature the size
    // cannot be trusted to lead anywhere, so the walk stops.
    if (signature != 'M') break;
    segment += static_cast<std::uint32_t>(size) + 1;
    if (segment > 0xFFFF) {  // runs off the end of memory
      w.broken = true;
      break;
    }
  }
  if (print) Print("\n\nMstr Env Addr: %08lX\n", static_cast<unsigned long>(w.masterEnvironment));
  return w;
}

}  // namespace

std::uint32_t MemoryChainWalk(bool print) {
  if (walking) return 0;
  walking = true;
  Walk w = WalkChain(print);
  // A walk that has already printed is not repeated, so the list appears once.
  if (w.broken && !w.printed) w = WalkChain(true);
  if (w.broken) {
    Print("\n\nMemory Allocation Error!\n");
    pc::dos::Terminate(1);
  }
  walking = false;
  return w.masterEnvironment;
}

void ExitProgram(int code) {
  MemoryChainWalk(false);
  pc::dos::Terminate(code & 0xFF);
}

}  // namespace zx::foundation

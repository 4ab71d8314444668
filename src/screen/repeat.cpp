/*
 * Builds runs of one character, taking a negative count as zero.
 */
#include "screen/repeat.h"

#include <algorithm>
#include <cstring>

namespace zx::screen {

void Repeat(char* buffer, std::size_t size, int count, char c) {
  if (size == 0) return;
  // Leaves a byte for the NUL: size 5 and count 9 give four characters.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), size - 1);
  std::memset(buffer, c, n);
  buffer[n] = '\0';
}

std::string Repeat(int count, char c) { return std::string(static_cast<std::size_t>(std::max(count, 0)), c); }

}  // namespace zx::screen

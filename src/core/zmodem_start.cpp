#include "core/zmodem_start.h"

#include <cstring>

#include "core/terminal_loop.h"

namespace zx::core {
namespace {

// The characters collected since the last "r", oldest first.
bool Matches() {
  static constexpr char kStart[] = "rz\r**";
  const int n = terminal.autoStartLength;
  if (n < 5) return false;
  // More than five collected: the comparison starts at the second one.
  const int from = n > 5 ? 1 : 0;
  return std::memcmp(terminal.autoStartBuffer + from, kStart, 5) == 0;
}

}  // namespace

bool ZmodemStartSeen(std::uint8_t c) {
  if (c == 'r') terminal.autoStartLength = 0;
  if (c == kCan) return Matches();
  if (terminal.autoStartLength >= 16) terminal.autoStartLength = 0;  // wraps to the start
  terminal.autoStartBuffer[terminal.autoStartLength++] = static_cast<char>(c);
  return false;
}

}  // namespace zx::core

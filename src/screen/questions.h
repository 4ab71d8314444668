// The small questions every dialogue asks.
#pragma once

#include <cstdint>

namespace zx::screen {

// Waits for Y, N or Esc at the cursor, showing the upper-cased key; returns 'Y', 'N' or 27.
std::uint8_t AskYesNo();
// Optionally a new line, then " Strike any key..." and a key.
void StrikeAnyKey(bool newLineFirst);

}  // namespace zx::screen

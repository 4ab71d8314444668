// Watching the received text for the start of a Zmodem download: "rz\r**" followed by CAN.
#pragma once

#include <cstdint>

namespace zx::core {

constexpr std::uint8_t kCan = 0x18;

// Feeds one received character; true when it is the CAN that completes a start. Every "r" starts the
// collected text again, so what came before it does not matter.
bool ZmodemStartSeen(std::uint8_t c);

}  // namespace zx::core

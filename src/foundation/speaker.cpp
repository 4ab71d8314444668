/*
 * Sounds a tone by loading a divisor into the timer and opening the speaker gate, and silences it
 * by closing the gate.
 */
#include "foundation/speaker.h"

#include <algorithm>
#include <cstdint>

#include "pc/pc.h"

namespace zx::foundation {

void SpeakerOn(int hz) {
  // For 440 Hz this gives 2711, or 0x0A97, sent as 0x97 and then 0x0A.
  const unsigned divisor = static_cast<unsigned>(1193182 / std::max(hz, 19));
  pc::Out(0x43, 0xB6);  // channel 2, low then high byte, square wave
  pc::Out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::Out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  // Port 0x61 also controls other hardware, so the two speaker bits are changed and the rest
  // written back as read.
  pc::Out(0x61, static_cast<std::uint8_t>(pc::In(0x61) | 0x03));
}

void SpeakerOff() { pc::Out(0x61, static_cast<std::uint8_t>(pc::In(0x61) & ~0x03)); }

}  // namespace zx::foundation

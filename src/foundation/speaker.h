// The PC speaker as the program drives it: PIT channel 2 for the pitch, port 0x61 to switch it.
#pragma once

namespace zx::foundation {

// Pitches below 19 Hz do not fit the timer's 16-bit divisor and sound at 19 Hz.
void SpeakerOn(int hz);
void SpeakerOff();

}  // namespace zx::foundation

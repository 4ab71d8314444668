// The program's sounds on the PC speaker.
#pragma once

namespace zx::core {

extern bool quiet;  // the Q option or Alt-9: no sounds at all

// Unless quiet: the tone for `length` delay units. Quiet returns at once.
void Tone(int hz, int length);
void Beep();
// Unless quiet: the speaker sounds at `hz` until ToneOff (the exploding windows' whistle).
void ToneOn(int hz);
void ToneOff();
// Two alternating tones until a key (result 1) or rounds x 17 repetitions, 75 with 0 (result 0).
int Alarm(int rounds);
// The same tones until a key; a positive limit while a script runs stops after 100 repetitions.
void AlarmUntilKey(int limit);

}  // namespace zx::core

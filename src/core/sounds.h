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
// Sounds the line asks for (BEL, music) give way to the keyboard: a key typed while one plays ends it,
// and the line's sounds stay cut until the line has nothing more to show.
// Waits `ms` delay units unless a key is typed first; false (and the line's sounds cut) then.
bool LineSoundWait(long ms);
// The line's BEL: a beep that a key cuts short.
void LineBeep();
bool LineSoundsCut();
void ResumeLineSounds();
// Two alternating tones until a key (result 1) or rounds x 17 repetitions, 75 with 0 (result 0).
int Alarm(int rounds);
// The same tones until a key; a positive limit while a script runs stops after 100 repetitions.
void AlarmUntilKey(int limit);

}  // namespace zx::core

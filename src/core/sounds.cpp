/*
 * Plays tones and alarms on the speaker, silenced by quiet. Sounds from the line also obey the
 * latch lineSoundsCut: a key pending during one sets it, later ones are skipped, and they play
 * again only after ResumeLineSounds. The alarms read the key that ends them, while LineSoundWait
 * only tests for one.
 */
#include "core/sounds.h"

#include <algorithm>

#include "core/terminal_loop.h"

#include "core/command_keys.h"
#include "core/program_state.h"
#include "foundation/speaker.h"
#include "pc/pc.h"
#include "screen/keyboard.h"

namespace zx::core {

bool quiet = false;

namespace {

bool lineSoundsCut = false;

bool TwoTonesThenKey() {
  const int pitch = startOptions.beepPitch;
  // Each tone lasts a seventh of a beep: the defaults 660 and 225 give 660 Hz and 1650 Hz for 32
  // units each.
  const int length = startOptions.beepLength / 7;
  Tone(pitch, length);
  Tone(2 * pitch + pitch / 2, length);
  screen::KeyBuffer key;
  screen::GetKey(key);
  // Silent tones take no time; wait for something instead of spinning.
  if (key.empty() && quiet) IdleWait();
  return !key.empty();
}

}  // namespace


void Tone(int hz, int length) {
  if (quiet) return;
  foundation::SpeakerOn(hz);
  pc::Delay(static_cast<pc::Micros>(length) * pc::kMillisecond);
  foundation::SpeakerOff();
}

void ToneOn(int hz) {
  if (!quiet) foundation::SpeakerOn(hz);
}

// Ignores quiet, so a tone begun before quiet was set still ends.
void ToneOff() { foundation::SpeakerOff(); }

void Beep() { Tone(startOptions.beepPitch, startOptions.beepLength); }

bool LineSoundWait(long ms) {
  if (ms <= 0) return !lineSoundsCut;
  const pc::Micros end = pc::Now() + static_cast<pc::Micros>(ms) * pc::kMillisecond;
  for (;;) {
    if (lineSoundsCut || screen::KeyPending()) {
      lineSoundsCut = true;
      return false;
    }
    const pc::Micros now = pc::Now();
    if (now >= end) return true;
    // Slices of at most 10 ms keep the key test responsive; the last one is shortened to meet the
    // end time.
    pc::Delay(std::min<pc::Micros>(end - now, 10 * pc::kMillisecond));
  }
}

void LineBeep() {
  if (quiet || lineSoundsCut) return;
  foundation::SpeakerOn(startOptions.beepPitch);
  LineSoundWait(startOptions.beepLength);
  foundation::SpeakerOff();
}

bool LineSoundsCut() { return lineSoundsCut; }
void ResumeLineSounds() { lineSoundsCut = false; }

int Alarm(int rounds) {
  const int limit = rounds == 0 ? 75 : rounds * 17;
  for (int i = 0; i < limit; ++i)
    if (TwoTonesThenKey()) return 1;
  return 0;
}

void AlarmUntilKey(int limit) {
  for (int i = 0;; ++i) {
    if (limit > 0 && scriptRunning && i >= 100) return;
    if (TwoTonesThenKey()) return;
  }
}

}  // namespace zx::core

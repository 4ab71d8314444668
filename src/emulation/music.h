// ANSI music: the tune text of an ESC [ M ... sequence played on the PC speaker, synchronously.
#pragma once

#include <string_view>

namespace zx::emulation {

struct MusicState {
  int tempo = 120;         // 32..255
  int defaultLength = 4;   // a quarter note
  int octave = 4;          // 0..6
  int onFraction = 112;    // of 128: how much of a note sounds
  int offFraction = 16;
};

extern MusicState music;  // kept from tune to tune for the whole run

void ResetMusic();
// Plays a collected tune (upper case, with its leading "M"), unless setting MM is FALSE.
void PlayMusic(std::string_view text);
// note: 0..20 a letter-table index, 21..100 a pause, 101..184 100 + a note number.
void PlayNote(int note, int length, int dots);

}  // namespace zx::emulation

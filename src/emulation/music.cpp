/*
 * Reads a tune character by character and sounds its notes on the speaker, returning when the text
 * ends or the sounds are cut. PlayMusic takes the text through a TuneReader; letters, pauses and N
 * numbers end in PlayNote, while L, O, T, <, > and M only change the shared music state. That
 * state outlives the call, so the next tune starts with the tempo, octave, length and articulation
 * this one left, until ResetMusic.
 */
#include "emulation/music.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "config/config_record.h"
#include "core/sounds.h"
#include "foundation/speaker.h"
#include "foundation/time_helpers.h"
#include "pc/pc.h"

namespace zx::emulation {

MusicState music;

namespace {

// In 128ths: octave 4 keeps the letter table's pitch, so A is 1760 Hz there and 1760 * 8 / 128 =
// 110 Hz in octave 0.
constexpr std::array<int, 7> kOctaveMultiplier = {8, 16, 32, 64, 128, 256, 512};
// In 128ths: one dot gives 192, one and a half times the length, and each further dot adds half of
// the previous addition.
constexpr std::array<int, 7> kDotFactor = {128, 192, 224, 240, 248, 252, 254};
// Three entries per letter from A to G: flat, natural, sharp.
constexpr std::array<int, 21> kLetterHz = {1661, 1760, 1865, 1865, 1976, 1976, 988,  1047, 1109, 1109, 1175,
                                           1245, 1245, 1319, 1319, 1319, 1397, 1480, 1480, 1568, 1661};
constexpr std::array<int, 84> kNoteHz = {
    65,   69,   73,   78,   82,   87,   92,   98,   104,  110,  117,  124,  131,  139,  147,  156,  165,
    175,  185,  196,  208,  220,  233,  247,  262,  277,  294,  311,  330,  349,  370,  392,  415,  440,
    467,  494,  524,  555,  588,  623,  660,  699,  740,  784,  831,  880,  933,  988,  1047, 1109, 1175,
    1245, 1319, 1397, 1480, 1568, 1661, 1760, 1865, 1976, 2094, 2218, 2350, 2490, 2638, 2794, 2960, 3136,
    3322, 3520, 3730, 3952, 4188, 4436, 4700, 4980, 5276, 5588, 5920, 6272, 6644, 7040, 7460, 7904};
constexpr int kPause = 50;
constexpr int kNumberMax = 65535;

bool FlagFalse(const std::string& flag) { return !flag.empty() && (flag[0] == 'F' || flag[0] == 'f'); }

using foundation::SpeakerOff;
using foundation::SpeakerOn;

class TuneReader {
 public:
  explicit TuneReader(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  // Does not test for the end, so callers check done() or match a character with Peek() first.
  char Next() { return text_[at_++]; }
  char Peek() const { return done() ? '\0' : text_[at_]; }
  // A decimal number (0 when there is none), held at a bound so that long digit runs cannot overflow.
  int Number() {
    int value = 0;
    while (!done() && Peek() >= '0' && Peek() <= '9') value = std::min(kNumberMax, value * 10 + (Next() - '0'));
    return value;
  }
  int Dots() {
    int dots = 0;
    while (!done() && Peek() == '.') {
      Next();
      ++dots;
    }
    return dots;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

void PlayLengthAndDots(TuneReader& reader, int note) {
  const int length = reader.Number();
  const int dots = reader.Dots();
  PlayNote(note, length == 0 ? music.defaultLength : length, dots);
}

void SetArticulation(int on, int off) {
  music.onFraction = on;
  music.offFraction = off;
}

}  // namespace

void ResetMusic() { music = MusicState{}; }

void PlayNote(int note, int length, int dots) {
  // A length of 0 would divide by zero below.
  if (length <= 0) length = music.defaultLength > 0 ? music.defaultLength : 4;
  const int factor = kDotFactor[static_cast<std::size_t>(std::clamp(dots, 0, 6))];
  // At tempo 120 a plain quarter note gives 128 * 264000 / (120 * 4 * 128) - 3 = 547; with the
  // default fractions it sounds for 478 and is silent for 68. The shortest notes would come out at
  // -3, hence the lower bound.
  const std::int64_t duration =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(factor) * 264000 / (static_cast<std::int64_t>(music.tempo) * length * 128) - 3);
  if (note >= 101 && note <= 184) {
    SpeakerOn(kNoteHz[static_cast<std::size_t>(note - 101)]);
  } else if (note >= 0 && note <= 20) {
    SpeakerOn(kLetterHz[static_cast<std::size_t>(note)] * kOctaveMultiplier[static_cast<std::size_t>(music.octave)] / 128);
  } else {
    // Numbers outside both tables are pauses: silent, but they still take their time below.
    SpeakerOff();
  }
  if (!core::LineSoundWait(static_cast<long>(duration * music.onFraction / 128))) {
    SpeakerOff();
    return;
  }
  // Legato has an off fraction of 0, so the speaker stays on into the next note and PlayMusic must
  // silence it after the last one.
  if (music.offFraction > 10) {
    SpeakerOff();
    core::LineSoundWait(static_cast<long>(duration * music.offFraction / 128));
  }
}

void PlayMusic(std::string_view text) {
  if (FlagFalse(config::settings.MM)) return;
  TuneReader reader(text);
  while (!reader.done() && !core::LineSoundsCut()) {
    const char c = reader.Next();
    switch (c) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        // 'A' is 65, so A gives 1, A sharp 2 and A flat 0; G sharp gives 20, the last entry.
        int index = 3 * c - 194;
        if (reader.Peek() == '#' || reader.Peek() == '+') {
          reader.Next();
          index = 3 * c - 193;
        } else if (reader.Peek() == '-') {
          reader.Next();
          index -= 1;
        }
        PlayLengthAndDots(reader, index);
        break;
      }
      case 'P':
        PlayLengthAndDots(reader, kPause);
        break;
      case 'N': {
        const int number = reader.Number();
        const int dots = reader.Dots();
        // N0 becomes 100, a pause; N1 becomes 101, the first entry of kNoteHz; numbers above 84
        // are held at its last.
        PlayNote(std::min(100 + number, 184), music.defaultLength, dots);
        break;
      }
      case 'L': {
        const int length = reader.Number();
        music.defaultLength = length == 0 ? 4 : length;
        break;
      }
      case 'O':
        music.octave = std::min(reader.Number(), 6);
        break;
      case 'T':
        // T without digits reads as 0 and becomes 32; the lower bound also keeps the divisor in
        // PlayNote above zero.
        music.tempo = std::clamp(reader.Number(), 32, 255);
        break;
      case '<':
        music.octave = std::max(music.octave - 1, 0);
        break;
      case '>':
        music.octave = std::min(music.octave + 1, 6);
        break;
      case 'M': {
        if (reader.done()) break;
        // The letter after M is consumed whatever it is, so the F of "MF" is not played as a note.
        const char articulation = reader.Next();
        if (articulation == 'N') SetArticulation(112, 16);
        if (articulation == 'L') SetArticulation(128, 0);
        if (articulation == 'S') SetArticulation(96, 32);
        break;
      }
      default:
        break;
    }
  }
  SpeakerOff();
}

}  // namespace zx::emulation

// The speaker's sound as samples: a square wave at the tone's frequency that follows the speaker's
// on/off and frequency changes at their times, with short ramps at the edges so they do not click.
// The machine's thread schedules the changes; the audio thread renders. Times are the machine clock's.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "pc/clock.h"

namespace zx::host {

class ToneSynth {
 public:
  static constexpr std::int16_t kAmplitude = 4000;
  static constexpr pc::Micros kRamp = 2 * pc::kMillisecond;

  // `latencySamples`: how far ahead of what is being rendered a change is placed, so that changes
  // arriving between two renders keep their spacing.
  explicit ToneSynth(int rate = 48000, int latencySamples = 0);

  // The speaker sounds `hz` from `at` on; 0 Hz is silence.
  void Schedule(pc::Micros at, double hz);
  void Render(std::int16_t* out, int count);
  // Silent now and nothing waiting.
  bool Quiet() const;
  void SetRate(int rate, int latencySamples);
  int rate() const { return rate_; }

 private:
  struct Change {
    pc::Micros at;
    double hz;
  };

  mutable std::mutex mutex_;
  std::deque<Change> pending_;
  int rate_;
  int latency_;
  // The clock time of `anchorSample_`; set by the first change after a silence.
  bool anchored_ = false;
  pc::Micros anchorTime_ = 0;
  std::int64_t anchorSample_ = 0;
  std::int64_t rendered_ = 0;  // samples rendered so far
  double hz_ = 0;
  double waveHz_ = 0;    // the last tone's frequency, which the fall after it keeps
  double phase_ = 0;     // of the square wave, in cycles
  double envelope_ = 0;  // 0..1
};

}  // namespace zx::host

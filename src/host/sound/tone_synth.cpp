/*
 * Renders queued frequency changes into 16-bit samples. Schedule only appends to a queue; Render
 * takes changes from its front once their sample position is reached, then moves an envelope and a
 * phase forward by one sample. One mutex guards the state both sides share.
 */
#include "host/sound/tone_synth.h"

#include <algorithm>
#include <cmath>

namespace zx::host {

ToneSynth::ToneSynth(int rate, int latencySamples) : rate_(rate), latency_(latencySamples) {}

void ToneSynth::SetRate(int rate, int latencySamples) {
  std::lock_guard lock(mutex_);
  rate_ = rate;
  latency_ = latencySamples;
  // The old anchor was measured in the old rate, so the next change sets a new one.
  anchored_ = false;
}

void ToneSynth::Schedule(pc::Micros at, double hz) {
  std::lock_guard lock(mutex_);
  pending_.push_back(Change{at, hz});
}

bool ToneSynth::Quiet() const {
  std::lock_guard lock(mutex_);
  return pending_.empty() && hz_ == 0 && envelope_ == 0;
}

void ToneSynth::Render(std::int16_t* out, int count) {
  std::lock_guard lock(mutex_);
  const double rampStep = 1e6 / (static_cast<double>(kRamp) * rate_);
  for (int i = 0; i < count; ++i, ++rendered_) {
    while (!pending_.empty()) {
      const Change& next = pending_.front();
      if (!anchored_) {
        anchored_ = true;
        anchorTime_ = next.at;
        anchorSample_ = rendered_ + latency_;
      }
      // At 48000 Hz, a change 10000 µs after the anchor falls 480 samples after it.
      const std::int64_t due =
          anchorSample_ + (next.at - anchorTime_) * static_cast<std::int64_t>(rate_) / pc::kSecond;
      if (due > rendered_) break;
      hz_ = next.hz;
      if (hz_ > 0) waveHz_ = hz_;
      pending_.pop_front();
    }
    const double target = hz_ > 0 ? 1.0 : 0.0;
    // Clamping lands exactly on 0 or 1, which the equality tests on the envelope rely on.
    envelope_ = envelope_ < target ? std::min(target, envelope_ + rampStep) : std::max(target, envelope_ - rampStep);
    if (envelope_ == 0) {
      out[i] = 0;
      // Silent with nothing waiting: the next change starts a new time line.
      if (pending_.empty() && hz_ == 0) anchored_ = false;
      continue;
    }
    // The wave keeps its phase across frequency changes and through the fall after the tone ends.
    phase_ = std::fmod(phase_ + waveHz_ / rate_, 1.0);
    const double level = phase_ < 0.5 ? kAmplitude : -kAmplitude;
    out[i] = static_cast<std::int16_t>(std::lround(level * envelope_));
  }
}

}  // namespace zx::host

// The speaker made audible through SDL2 audio: a square wave at the speaker's frequency while it sounds.
// The device is opened at the first tone; without a sound device (or SDL audio) it stays silent.
// A device left open keeps an audio thread waking many times a second, so after a few seconds of
// silence it is closed again (a Source of the event loop for that time-out) and the next tone reopens it.
#pragma once

#include <cstdint>

#include "host/loop/event_loop.h"
#include "host/sound/tone_synth.h"
#include "pc/clock.h"
#include "pc/speaker.h"

namespace zx::host {

class SdlSound final : public pc::SoundSink, public Source {
 public:
  static constexpr pc::Micros kCloseAfter = 3 * pc::kSecond;

  // Tone changes are timed by `clock` (the machine's).
  explicit SdlSound(const pc::Clock& clock) : clock_(clock) {}
  ~SdlSound() override;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  void ToneOn(double hz) override;
  void ToneOff() override;

  // Opens the device now if it was not tried yet; false when there is none.
  bool Open();
  bool open() const { return device_ != 0; }
  // The next samples the device plays, from the audio callback's own path; for capturing the sound
  // where there is no device.
  void Render(std::int16_t* out, int count) { synth_.Render(out, count); }
  int rate() const { return synth_.rate(); }

  // Source: no descriptor, only the time-out that closes an idle device.
  int Fd() const override { return -1; }
  short Events() const override { return 0; }
  void OnReady(short) override {}
  pc::Micros NextDeadline() const override;
  void OnTime(pc::Micros now) override;

 private:
  static void Fill(void* self, std::uint8_t* stream, int length);

  void Close();

  const pc::Clock& clock_;
  ToneSynth synth_;
  bool sounding_ = false;
  pc::Micros silentSince_ = 0;
  int rate_ = 48000;
  std::uint32_t device_ = 0;
  bool tried_ = false;
  bool reopenable_ = false;  // the device worked and was closed for being idle
};

}  // namespace zx::host

// The speaker made audible through SDL2 audio: a square wave at the speaker's frequency while it sounds.
// The device is opened at the first tone; without a sound device (or SDL audio) it stays silent.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/speaker.h"

namespace zx::host {

class SdlSound final : public pc::SoundSink {
 public:
  SdlSound() = default;
  ~SdlSound() override;
  SdlSound(const SdlSound&) = delete;
  SdlSound& operator=(const SdlSound&) = delete;

  void ToneOn(double hz) override;
  void ToneOff() override;

  // Opens the device now if it was not tried yet; false when there is none.
  bool Open();
  bool open() const { return device_ != 0; }

 private:
  static void Fill(void* self, std::uint8_t* stream, int length);

  std::atomic<double> hz_{0};
  std::atomic<bool> sounding_{false};
  double phase_ = 0;  // of the square wave, in cycles; only the audio thread touches it
  int rate_ = 48000;
  std::uint32_t device_ = 0;
  bool tried_ = false;
};

}  // namespace zx::host

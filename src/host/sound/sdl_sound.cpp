#include "host/sound/sdl_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include <cstring>

namespace zx::host {
namespace {

// Audio back ends report missing devices on stderr, which would land on the terminal screen.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

SdlSound::~SdlSound() { Close(); }

void SdlSound::Close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
}

bool SdlSound::Open() {
  if (tried_) return device_ != 0;
  tried_ = true;
  const QuietStderr quiet;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want;
  std::memset(&want, 0, sizeof want);
  want.freq = rate_;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = [](void* self, Uint8* stream, int length) { Fill(self, stream, length); };
  want.userdata = this;
  SDL_AudioSpec have;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  rate_ = have.freq;
  synth_.SetRate(rate_, 2 * have.samples);  // changes land a buffer or two ahead of the callback
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSound::ToneOn(double hz) {
  synth_.Schedule(clock_.Now(), hz);
  sounding_ = true;
  // A device closed for being idle is opened again, once: one that then fails, or never opened, is not
  // tried again at every tone.
  if (device_ == 0 && tried_ && reopenable_) {
    tried_ = false;
    reopenable_ = false;
  }
  Open();
}

void SdlSound::ToneOff() {
  synth_.Schedule(clock_.Now(), 0);
  sounding_ = false;
  silentSince_ = clock_.Now();
}

pc::Micros SdlSound::NextDeadline() const {
  return device_ != 0 && !sounding_ ? silentSince_ + kCloseAfter : pc::kNever;
}

void SdlSound::OnTime(pc::Micros now) {
  if (device_ == 0 || sounding_ || now < silentSince_ + kCloseAfter) return;
  if (!synth_.Quiet()) {  // the device has not played the end yet: look again later
    silentSince_ = now;
    return;
  }
  Close();
  reopenable_ = true;
}

void SdlSound::Fill(void* self, std::uint8_t* stream, int length) {
  SdlSound& sound = *static_cast<SdlSound*>(self);
  sound.synth_.Render(reinterpret_cast<std::int16_t*>(stream), length / static_cast<int>(sizeof(std::int16_t)));
}

}  // namespace zx::host

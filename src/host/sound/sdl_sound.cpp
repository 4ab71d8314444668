#include "host/sound/sdl_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace zx::host {
namespace {

constexpr std::int16_t kAmplitude = 4000;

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

SdlSound::~SdlSound() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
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
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSound::ToneOn(double hz) {
  hz_.store(hz);
  sounding_.store(true);
  Open();
}

void SdlSound::ToneOff() { sounding_.store(false); }

void SdlSound::Fill(void* self, std::uint8_t* stream, int length) {
  SdlSound& sound = *static_cast<SdlSound*>(self);
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  const int count = length / static_cast<int>(sizeof(std::int16_t));
  const bool on = sound.sounding_.load();
  const double step = on ? sound.hz_.load() / sound.rate_ : 0;
  for (int i = 0; i < count; ++i) {
    if (!on) {
      samples[i] = 0;
      continue;
    }
    sound.phase_ = std::fmod(sound.phase_ + step, 1.0);
    samples[i] = sound.phase_ < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
  }
}

}  // namespace zx::host

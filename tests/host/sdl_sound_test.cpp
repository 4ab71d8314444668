// The SDL sound sink: silent without a device, playing through SDL's dummy device when asked for it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/sound/sdl_sound.h"

namespace zx::host {
namespace {

TEST(SdlSound, WithoutADeviceStaysSilentWithoutError) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  pc::RealClock clock;
  SdlSound sound(clock);
  sound.ToneOn(660);
  sound.ToneOff();
  EXPECT_FALSE(sound.open());
  EXPECT_FALSE(sound.Open());  // tried once, not again
  unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlSound, OpensLazilyOnTheFirstTone) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::RealClock clock;
  SdlSound sound(clock);
  EXPECT_FALSE(sound.open());
  sound.ToneOn(1047);
  EXPECT_TRUE(sound.open());
  sound.ToneOff();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace zx::host

// The SDL sound sink: silent without a device, playing through SDL's dummy device when asked for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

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

TEST(SdlSound, ADeviceClosedWhenIdleIsReopenedOnceAndNotSoughtAgainWhenThatFails) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::VirtualClock clock;
  SdlSound sound(clock);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(sound.rate()));
  const auto closeWhenIdle = [&] {
    sound.ToneOff();
    sound.Render(samples.data(), static_cast<int>(samples.size()));  // the device has played the end
    clock.Advance(SdlSound::kCloseAfter);
    sound.OnTime(clock.Now());
  };
  sound.ToneOn(880);
  ASSERT_TRUE(sound.open());
  closeWhenIdle();
  ASSERT_FALSE(sound.open());
  // The next tone tries again, and the device is gone by now.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  sound.ToneOn(880);
  EXPECT_FALSE(sound.open());
  sound.ToneOff();
  // A device there again is not looked for at later tones.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sound.ToneOn(880);
  EXPECT_FALSE(sound.open());
  sound.ToneOff();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace zx::host

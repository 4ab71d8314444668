// The speaker's sound as the SDL sink renders it: ANSI music played in virtual time is captured from
// the audio callback's path and measured (tone lengths from the envelope, pitches from the spectrum);
// and the real SDL audio path, through SDL's disk driver, in real time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "emulation/emulator_fixture.h"
#include "host/sound/sdl_sound.h"

namespace zx::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Segment {
  std::size_t start, end;  // samples [start, end) at or above half the full amplitude
};

std::vector<Segment> Segments(const std::vector<std::int16_t>& samples) {
  std::vector<Segment> out;
  bool in = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool loud = std::abs(samples[i]) >= host::ToneSynth::kAmplitude / 2;
    if (loud && !in) out.push_back(Segment{i, i});
    if (!loud && in) out.back().end = i;
    in = loud;
  }
  if (in) out.back().end = samples.size();
  return out;
}

// The strongest frequency between `low` and `high` Hz in samples [from, to), Hann-windowed: Goertzel
// filters in 1 Hz steps, then in 0.01 Hz steps around the best.
double Peak(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to, int rate, double low,
            double high) {
  std::vector<double> windowed(to - from);
  for (std::size_t i = 0; i < windowed.size(); ++i)
    windowed[i] = samples[from + i] * (0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(windowed.size())));
  auto power = [&](double hz) {
    const double c = 2 * std::cos(2 * kPi * hz / rate);
    double s1 = 0, s2 = 0;
    for (double x : windowed) {
      const double s0 = x + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
  };
  double best = low, bestPower = -1;
  for (double hz = low; hz <= high; hz += 1.0) {
    const double p = power(hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  const double centre = best;
  for (double hz = centre - 1; hz <= centre + 1; hz += 0.01) {
    const double p = power(hz);
    if (p > bestPower) bestPower = p, best = hz;
  }
  return best;
}

// The largest change of loudness between two samples: a click is a jump to or from full amplitude.
int LargestLoudnessStep(const std::vector<std::int16_t>& samples) {
  int largest = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    largest = std::max(largest, std::abs(std::abs(samples[i]) - std::abs(samples[i - 1])));
  return largest;
}

// The PIT's tone for a note of `hz`: its divisor rounds down.
double PitTone(int hz) { return pc::Speaker::kPitHz / std::floor(pc::Speaker::kPitHz / hz); }

class SpeakerSoundTest : public EmulatorTest {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // no device: the test takes the samples itself
    EmulatorTest::SetUp();
    sound_ = std::make_unique<host::SdlSound>(clock());
    machine().speaker().SetSink(sound_.get());
  }
  void TearDown() override {
    machine().speaker().SetSink(nullptr);
    EmulatorTest::TearDown();
    unsetenv("SDL_AUDIODRIVER");
  }
  std::vector<std::int16_t> Capture(pc::Micros length) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length * sound_->rate() / pc::kSecond));
    sound_->Render(samples.data(), static_cast<int>(samples.size()));
    return samples;
  }
  double Ms(std::size_t samples) const { return 1000.0 * static_cast<double>(samples) / sound_->rate(); }

  std::unique_ptr<host::SdlSound> sound_;
};

TEST_F(SpeakerSoundTest, AnsiMusicHasTheNotesPitchesLengthsAndGaps) {
  Feed("\x1b[M F T120 L4 C D E\x0e");
  ASSERT_EQ(machine().speaker().tones().size(), 3u);
  const std::vector<std::int16_t> samples = Capture(2 * pc::kSecond);
  const std::vector<Segment> notes = Segments(samples);
  ASSERT_EQ(notes.size(), 3u);
  const int expected[] = {1047, 1175, 1319};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(Ms(notes[i].end - notes[i].start), 478, 1) << "note " << i;
    if (i > 0) {
      EXPECT_NEAR(Ms(notes[i].start - notes[i - 1].end), 68, 1) << "gap before note " << i;
    }
    const double hz = Peak(samples, notes[i].start, notes[i].end, sound_->rate(), 200, 4000);
    EXPECT_NEAR(hz, PitTone(expected[i]), 0.5) << "note " << i;
  }
  // The edges ramp: no sample is more than a ramp step louder or softer than the one before.
  const int rampStep = static_cast<int>(host::ToneSynth::kAmplitude * pc::kSecond /
                                        (host::ToneSynth::kRamp * sound_->rate())) + 2;
  EXPECT_LE(LargestLoudnessStep(samples), rampStep);
  EXPECT_EQ(std::abs(samples[notes[0].start + sound_->rate() / 100]), host::ToneSynth::kAmplitude);
}

TEST_F(SpeakerSoundTest, LegatoNotesChangePitchWithoutABreak) {
  emulation::PlayMusic("MLT120L8CD ");  // legato eighths: 272 ms each, no gap
  const std::vector<std::int16_t> samples = Capture(pc::kSecond);
  const std::vector<Segment> sound = Segments(samples);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_NEAR(Ms(sound[0].end - sound[0].start), 2 * 272, 1);
  const std::size_t half = (sound[0].start + sound[0].end) / 2, edge = static_cast<std::size_t>(sound_->rate() / 100);
  EXPECT_NEAR(Peak(samples, sound[0].start + edge, half - edge, sound_->rate(), 200, 4000), PitTone(1047), 0.5);
  EXPECT_NEAR(Peak(samples, half + edge, sound[0].end - edge, sound_->rate(), 200, 4000), PitTone(1175), 0.5);
  EXPECT_LE(LargestLoudnessStep(samples), host::ToneSynth::kAmplitude / 40);
}

TEST(SdlSoundDevice, PlaysThroughSdlAudioAndClosesTheIdleDevice) {
  char pattern[] = "/tmp/zx-sound-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string file = dir + "/out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  pc::RealClock clock;
  int rate = 0;
  {
    host::SdlSound sound(clock);
    sound.ToneOn(880);
    ASSERT_TRUE(sound.open()) << "SDL's disk audio driver did not open";
    rate = sound.rate();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sound.ToneOff();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the driver plays the end
    // Silent for long enough: the device goes, and its thread with it; the next tone opens it again.
    EXPECT_GT(sound.NextDeadline(), clock.Now());
    EXPECT_LE(sound.NextDeadline(), clock.Now() + host::SdlSound::kCloseAfter);
    sound.OnTime(clock.Now() + host::SdlSound::kCloseAfter);
    EXPECT_FALSE(sound.open());
    EXPECT_EQ(sound.NextDeadline(), pc::kNever);
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  std::ifstream in(file, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  std::filesystem::remove_all(dir);
  const std::vector<Segment> sound = Segments(samples);
  ASSERT_EQ(sound.size(), 1u) << samples.size() << " samples";
  EXPECT_NEAR(1000.0 * static_cast<double>(sound[0].end - sound[0].start) / rate, 300, 20);
  EXPECT_NEAR(Peak(samples, sound[0].start, sound[0].end, rate, 200, 4000), 880, 0.5);
}

}  // namespace
}  // namespace zx::testing

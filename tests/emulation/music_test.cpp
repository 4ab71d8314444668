// ANSI music on the speaker model, in virtual time.
#include <cmath>
#include <vector>

#include "emulation/emulator_fixture.h"

namespace zx::testing {
namespace {

// Tunes are played on the speaker model, and the tests compare the pitch, length and spacing of
// the tones it records. A tune arrives either as a sequence through Feed, which also exercises its
// start and end, or directly through PlayMusic. Playing advances the virtual clock, so note
// lengths and pauses are measured without real waiting. The tones pile up until ClearTones, and
// the fixture resets the music state before each test.
class MusicTest : public EmulatorTest {
 protected:
  const std::vector<pc::ToneEvent>& tones() { return machine().speaker().tones(); }
  static long Ms(pc::Micros t) { return static_cast<long>(t / pc::kMillisecond); }
  // The tone the timer gives for `expected` Hz: its divisor rounds down.
  static bool Near(double hz, int expected) {
    // For 1047 the divisor is 1139.6, cut to 1139, and the timer then really gives about 1047.57
    // Hz. Comparing with 1047 itself would fail.
    return std::fabs(hz - pc::Speaker::kPitHz / std::floor(1193182.0 / expected)) < 0.01;
  }
};

TEST_F(MusicTest, QuarterNotesAtTempo120) {
  // A quarter at tempo 120 lasts 264000 / (120 * 4) - 3 = 547 units. In normal articulation
  // 112/128 of that sounds, 478, and the remaining 68 are silent, fractions dropped. The pause
  // after the last note is waited for too.
  Feed("\x1b[M F T120 L4 C D E\x0e");
  ASSERT_EQ(tones().size(), 3u);
  const int expected[] = {1047, 1175, 1319};
  pc::Micros previousEnd = 0;
  for (int i = 0; i < 3; ++i) {
    const pc::ToneEvent& t = tones()[static_cast<std::size_t>(i)];
    EXPECT_TRUE(Near(t.hz, expected[i])) << t.hz;
    EXPECT_EQ(Ms(t.end - t.start), 478);
    if (i > 0) {
      EXPECT_EQ(Ms(t.start - previousEnd), 68);
    }
    previousEnd = t.end;
  }
  EXPECT_EQ(Ms(pc::Now() - previousEnd), 68);
  EXPECT_FALSE(machine().speaker().sounding());
  EXPECT_EQ(Row(1), "");
  EXPECT_FALSE(emulation::state.inSequence);
}

TEST_F(MusicTest, CarriageReturnPlaysAndStartsAgain) {
  // The carriage return plays what has been collected but keeps the sequence open, so the second
  // tune needs no new introducer. Only 0x0e ends it.
  Feed("\x1b[MFC\rMFD\x0e");
  ASSERT_EQ(tones().size(), 2u);
  EXPECT_TRUE(Near(tones()[0].hz, 1047));
  EXPECT_TRUE(Near(tones()[1].hz, 1175));
}

struct TuneCase {
  const char* name;
  const char* tune;
  std::vector<int> hz;  // the tones heard, in order
};

void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

class TuneTest : public MusicTest, public ::testing::WithParamInterface<TuneCase> {};

TEST_P(TuneTest, Plays) {
  emulation::PlayMusic(GetParam().tune);
  // The count has to match before the loop, which indexes both lists with the same i.
  ASSERT_EQ(tones().size(), GetParam().hz.size());
  for (std::size_t i = 0; i < tones().size(); ++i) EXPECT_TRUE(Near(tones()[i].hz, GetParam().hz[i])) << i << " " << tones()[i].hz;
}

// The accidentals may cross an octave: C- is the B below, 988. Octave steps stop at the highest
// octave, so four more ">" stay at 4188, and N200 sounds like N84.
INSTANTIATE_TEST_SUITE_P(
    Music, TuneTest,
    ::testing::Values(TuneCase{"Sharps", "MFC#C+ ", {1109, 1109}}, TuneCase{"Flat", "MFC- ", {988}},
                      TuneCase{"LetterA", "MFAA#A-B ", {1760, 1865, 1661, 1976}},
                      TuneCase{"OctaveSevenIsSix", "MFO7C ", {4188}}, TuneCase{"OctaveZero", "MFO0C ", {65}},
                      TuneCase{"OctaveSteps", "MF<C>>C>>>>C ", {523, 2094, 4188}},
                      TuneCase{"NoteNumbers", "MFN1N84N200 ", {65, 7904, 7904}},
                      TuneCase{"NoteZeroIsAPause", "MFN0P4 ", {}},
                      TuneCase{"UnknownSkipped", "MFXYZ!C ", {1047}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MusicTest, TempoIsLimited) {
  emulation::PlayMusic("MFT10 ");
  EXPECT_EQ(emulation::music.tempo, 32);
  emulation::PlayMusic("MFT300 ");
  EXPECT_EQ(emulation::music.tempo, 255);
  emulation::PlayMusic("MFT255L64C ");  // d = 128 * 264000 / (255 * 64 * 128) - 3 = 13
  ASSERT_EQ(tones().size(), 1u);
  // The integer division gives 1456 / 128 = 11, the same rounding down as in Ms.
  EXPECT_EQ(Ms(tones()[0].end - tones()[0].start), 13 * 112 / 128);
}

TEST_F(MusicTest, DotsLengthAndArticulation) {
  // The dot lengthens the note by half, which turns the factor 128 into 192.
  emulation::PlayMusic("MLC2. ");  // legato: 192 * 264000 / (120 * 2 * 128) - 3 = 1647, no gap
  ASSERT_EQ(tones().size(), 1u);
  EXPECT_EQ(Ms(tones()[0].end - tones()[0].start), 1647);
  machine().speaker().ClearTones();
  // Taken after the first tune, so that only the staccato note and its pause are measured.
  const pc::Micros start = pc::Now();
  emulation::PlayMusic("MSC8 ");  // staccato: d = 272, 204 on and 68 off
  ASSERT_EQ(tones().size(), 1u);
  EXPECT_EQ(Ms(tones()[0].end - tones()[0].start), 204);
  EXPECT_EQ(Ms(pc::Now() - start), 204 + 68);
  // L0 selects the default length of a quarter, and MN restores the normal 112/128 after the
  // staccato above.
  emulation::PlayMusic("MNL0 ");
  EXPECT_EQ(emulation::music.defaultLength, 4);
  EXPECT_EQ(emulation::music.onFraction, 112);
}

TEST_F(MusicTest, HugeNumbersAndManyDotsStayBounded) {
  emulation::PlayMusic("MFC99999999999........ L99999999 D N99999999999 ");
  EXPECT_LT(Elapsed(), pc::kSecond);
  emulation::PlayNote(7, 0, 100);  // length 0 is the default length; dots beyond the table are six
  emulation::PlayNote(-5, 4, 0);   // outside every range: a pause
  EXPECT_FALSE(machine().speaker().sounding());
}

TEST_F(MusicTest, MusicOffConsumesSilently) {
  config::settings.MM = "FALSE";
  // Both ends of a tune are covered, the carriage return and 0x0e. Neither may sound, take time or
  // leave text behind.
  Feed("\x1b[MFT120L4CDE\rMFC\x0e");
  EXPECT_TRUE(tones().empty());
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_FALSE(emulation::state.inSequence);
  EXPECT_EQ(Row(1), "");
}

}  // namespace
}  // namespace zx::testing

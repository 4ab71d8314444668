/*
 * Checks what the capture buffer keeps, spills to disk and saves. Characters go in one at a time
 * and fill blocks of kBlockBytes; when memory holds as many as the CL setting allows, the oldest
 * move to $$SPILL, with their colours in $$SPILL.CLR, and a save joins both parts again.
 * CaptureCommand saves at once when given a name and runs the exit dialog when given an empty one,
 * so the dialog's answers have to be queued on the keyboard before the call.
 */
#include "capture/capture_buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "capture_fixture.h"

namespace zx::capture {
namespace {

using testing::CaptureFixture;

// Date and time come from the clock start that the fixture sets. The text stops after the minutes
// so that the rest of the banner may vary.
constexpr std::string_view kBannerStart = "\r\n=====[ OFF LINE ]=====[ 12-22-26 ]=====[ 12:00.";

// Each block is filled with a letter of its own, so a lost or misplaced block shows at once:
// Blocks(4) is a to d, and Blocks(5, 'e') continues with e to i.
std::string Blocks(int n, char first = 'a') {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string(kBlockBytes, static_cast<char>(first + i));
  return text;
}

// The text with every banner line taken out.
std::string WithoutBanner(std::string file) {
  for (std::size_t at; (at = file.find("\r\n=====[")) != std::string::npos;) {
    // The search starts behind the opening rule. The 9 added to the end is the length of the
    // closing rule with its two line ends.
    const std::size_t end = file.find("=====\r\n\r\n", at + 9);
    // An opening without its closing rule stays in the text; without this exit the loop would find
    // it again forever.
    if (end == std::string::npos) break;
    file.erase(at, end + 9 - at);
  }
  return file;
}

class CaptureBufferTest : public CaptureFixture {};

// Of the nine full blocks a to i, a to d go to disk and e to i stay. CapturedBlocks still counts
// all nine, while BlocksInMemory and CapturedText cover only the part in memory.
TEST_F(CaptureBufferTest, WithEightBlocksTheTenthBlockSpillsTheFourOldest) {
  config::settings.CL = 8;
  StartCapture(kCapturing);
  Feed(Blocks(8));
  EXPECT_FALSE(Exists("$$SPILL")) << "nine blocks are the first and eight beyond it";
  EXPECT_EQ(BlocksInMemory(), 8);
  Feed(Blocks(1, 'i'));  // the ninth is full: the tenth starts
  EXPECT_EQ(CapturedBlocks(), 9);
  EXPECT_EQ(BlocksInMemory(), 5);
  EXPECT_EQ(CapturedText(), Blocks(5, 'e')) << "five full blocks stay, and the new one is empty";
  const std::string spill = Read("$$SPILL");
  ASSERT_TRUE(spill.starts_with(kBannerStart)) << spill.substr(0, 80);
  EXPECT_EQ(WithoutBanner(spill), Blocks(4));
}

TEST_F(CaptureBufferTest, ASlowDiskHoldsTheLineOffWhileTheSpillFileIsWritten) {
  serial::PortOpen();
  config::settings.CL = 8;
  config::settings.DM = "SLOW";
  StartCapture(kCapturing);
  Feed(Blocks(8));
  const pc::Micros start = clock_.Now();
  Feed(Blocks(1));
  EXPECT_GE(clock_.Now() - start, 2 * pc::kSecond) << "two seconds for the data under way to stop";
  // The last byte has to leave the transmitter before the port closes, or XON could be missing
  // from what the line took.
  serial::DrainTx();
  pc::Delay(10 * pc::kMillisecond);
  serial::PortClose();
  EXPECT_EQ(line_.TakeSent(), "\x13\x11") << "XOFF before the write, XON after";
}

// Taking back the last character of a full block lowers the block count from 1 to 0. Further on,
// "cd" is removed by two backspaces before "e" arrives, so the text ends in "abe".
TEST_F(CaptureBufferTest, BackspaceTakesBackCharactersAcrossABlockStart) {
  StartCapture(kCapturing);
  Feed("\b");
  EXPECT_EQ(CapturedText(), "") << "nothing to take back";
  Feed(std::string(kBlockBytes, 'a'));
  ASSERT_EQ(CapturedBlocks(), 1);
  Feed("\b");
  EXPECT_EQ(CapturedBlocks(), 0);
  EXPECT_EQ(BlocksInMemory(), 0);
  Feed("b");
  EXPECT_EQ(CapturedText(), std::string(kBlockBytes - 1, 'a') + "b");
  Feed("cd\b\be");
  EXPECT_EQ(CapturedText().substr(kBlockBytes - 2), "abe");
}

TEST_F(CaptureBufferTest, SuspendedAndOffKeepNothing) {
  Feed("off");
  StartCapture(kCapturing);
  Feed("on ");
  ToggleSuspend();
  EXPECT_EQ(CaptureStateNow(), kSuspended);
  Feed("suspended ");
  ToggleSuspend();
  Feed("again");
  EXPECT_EQ(CapturedText(), "on again");
}

TEST_F(CaptureBufferTest, SaveWithoutASpillFileWritesTheBannerFirst) {
  StartCapture(kCapturing);
  Feed("CONNECT 2400\r\nhello\r\n");
  CaptureCommand("S.TXT");
  const std::string saved = Read("S.TXT");
  EXPECT_TRUE(saved.starts_with(kBannerStart)) << saved;
  EXPECT_EQ(WithoutBanner(saved), "CONNECT 2400\r\nhello\r\n");
  EXPECT_EQ(CaptureStateNow(), kOff);
  EXPECT_EQ(CapturedText(), "");
}

// The spill file starts with a banner already, so the save adds none. The search begins at
// position 1 to pass over that first banner and find a second one.
TEST_F(CaptureBufferTest, SaveWithASpillFileWritesItFirstAndDeletesIt) {
  config::settings.CL = 8;
  StartCapture(kCapturing);
  Feed(Blocks(9));
  Feed("the rest");
  ASSERT_TRUE(Exists("$$SPILL"));
  const std::string spill = Read("$$SPILL");
  CaptureCommand("S.TXT");
  const std::string saved = Read("S.TXT");
  EXPECT_EQ(saved, spill + Blocks(5, 'e') + "the rest");
  EXPECT_EQ(saved.find("\r\n=====[", 1), std::string::npos) << "one banner: the spill file's";
  EXPECT_FALSE(Exists("$$SPILL"));
}

// The answers to the exit dialog, typed before it runs.
struct DialogCase {
  const char* name;
  const char* keys;
  const char* fileAfter;  // the file CAPTURE.ZX afterwards (its text after any banner)
  int stateAfter;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class ExitDialogTest : public CaptureBufferTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(ExitDialogTest, Answers) {
  Write("CAPTURE.ZX", "old text");
  StartCapture(kCapturing);
  Feed("new text");
  Type(GetParam().keys);
  CaptureCommand("");
  EXPECT_EQ(CaptureStateNow(), GetParam().stateAfter);
  const std::string file = Read("CAPTURE.ZX");
  EXPECT_EQ(WithoutBanner(file), GetParam().fileAfter);
  if (GetParam().stateAfter != kOff) {
    EXPECT_EQ(CapturedText(), "new text") << "the capture is kept";
  }
}

// The save question and the file name are ended with Enter, while the append and overwrite
// questions take a single key. So "y\r\ry" means yes, the offered name, append; "\r\rny" refuses
// to append and then overwrites. The file is replaced or extended only after one of those two is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Capture, ExitDialogTest,
    ::testing::Values(
        // Enter (an empty answer), Enter for the offered name, N to append, N to overwrite, then Esc.
        DialogCase{"NoAppendNoOverwriteLeavesTheFile", "\r\rnn\x1b", "old text", kCapturing},
        DialogCase{"AppendAddsToTheEnd", "y\r\ry", "old textnew text", kOff},
        DialogCase{"OverwriteReplaces", "\r\rny", "new text", kOff},
        DialogCase{"EscAtTheAppendQuestionThenEsc", "\r\r\x1b\x1b", "old text", kCapturing},
        DialogCase{"NoDiscards", "n\r", "old text", kOff},
        DialogCase{"EscKeepsCapturing", "\x1b", "old text", kCapturing},
        DialogCase{"EscAtTheNameKeepsCapturing", "Y\r\x1b", "old text", kCapturing}),
    [](const auto& info) { return std::string(info.param.name); });

// After both refusals the dialog asks for a name again. The name typed there becomes the capture
// name, and as no such file exists no further question follows.
TEST_F(CaptureBufferTest, AnotherNameAfterARefusalSavesThere) {
  Write("CAPTURE.ZX", "old text");
  StartCapture(kCapturing);
  Feed("new text");
  Type("\r\rnnOTHER.CAP\r");
  CaptureCommand("");
  EXPECT_EQ(Read("CAPTURE.ZX"), "old text");
  EXPECT_EQ(WithoutBanner(Read("OTHER.CAP")), "new text");
  EXPECT_EQ(CaptureName(), "OTHER.CAP");
}

// The fixed seed gives the same bytes in each run. About one byte in 256 is a backspace, some
// 40,000 in all, so the expected text is kept by the same rule as the capture: 8 removes the last
// character, or nothing when the text is empty.
TEST_F(CaptureBufferTest, TenMegabytesOfRandomBytesAreKeptWhole) {
  StartCapture(kCapturing);
  std::mt19937 random(18);
  std::string expected;
  expected.reserve(10u << 20);
  for (int i = 0; i < (10 << 20); ++i) {
    const auto c = static_cast<std::uint8_t>(random());
    CaptureChar(c);
    if (c != 8) {
      expected += static_cast<char>(c);
    } else if (!expected.empty()) {
      expected.pop_back();
    }
  }
  EXPECT_LE(BlocksInMemory(), config::settings.CL);
  EXPECT_EQ(WithoutBanner(Read("$$SPILL")) + CapturedText(), expected);
  CaptureCommand("BIG.CAP");
  EXPECT_EQ(WithoutBanner(Read("BIG.CAP")), expected);
}

// A captured character takes the colours set on the screen at that moment, so they are set before
// the text and put back to grey on black for whatever is fed next.
void Coloured(int foreground, int background, std::string_view text) {
  screen::SetColours(foreground, background);
  for (char c : text) CaptureChar(static_cast<std::uint8_t>(c));
  screen::SetColours(7, 0);
}

// Screen colours and ANSI colours number red and blue the other way round: screen blue 1 becomes
// 44 and screen red 4 becomes 31. Foreground 14 is 6 plus the bright bit, hence 33 with 1; 0x84 is
// red plus the blink bit, hence 31 with 5.
TEST_F(CaptureBufferTest, ANameEndingInAnsKeepsTheColoursAndAPlainSaveDoesNot) {
  for (const char* name : {"S.TXT", "S.ANS"}) {
    StartCapture(kCapturing);
    Feed("plain ");
    Coloured(14, 1, "yellow on blue");
    Coloured(0x84, 7, "blinking red on grey");
    Feed("\r\n");
    CaptureCommand(name);
  }
  const std::string plain = Read("S.TXT");
  EXPECT_EQ(WithoutBanner(plain), "plain yellow on blueblinking red on grey\r\n");
  const std::string ansi = Read("S.ANS");
  ASSERT_TRUE(ansi.starts_with("\x1b[0;37;40m")) << ansi;
  EXPECT_EQ(ansi.substr(ansi.find("plain ")),
            "plain \x1b[0;33;44;1myellow on blue\x1b[0;31;47;5mblinking red on grey\x1b[0;37;40m\r\n\x1b[0m");
  // The first 10 characters are the opening colour sequence, which stands before the banner.
  EXPECT_EQ(WithoutBanner(ansi.substr(10)).substr(0, 6), "plain ") << "the banner as in the plain save";
}

// Nine full blocks push out the four oldest, so the green one is on disk when the save runs. Its
// colour can then only come from the colour file, and the sequence right after the block shows
// that the change back to grey falls on the exact byte.
TEST_F(CaptureBufferTest, TheColoursOfTheSpilledPartAreKeptToo) {
  config::settings.CL = 8;
  StartCapture(kCapturing);
  Coloured(2, 0, std::string(kBlockBytes, 'g'));  // green, spilled with the next three
  Feed(Blocks(8, 'b'));
  ASSERT_TRUE(Exists("$$SPILL"));
  ASSERT_TRUE(Exists("$$SPILL.CLR"));
  CaptureCommand("S.ANS");
  const std::string ansi = Read("S.ANS");
  const std::size_t green = ansi.find("\x1b[0;32;40m");
  ASSERT_NE(green, std::string::npos) << ansi.substr(0, 120);
  EXPECT_EQ(ansi.substr(green + 10, kBlockBytes), std::string(kBlockBytes, 'g'));
  EXPECT_EQ(ansi.substr(green + 10 + kBlockBytes, 10), "\x1b[0;37;40m");
  EXPECT_FALSE(Exists("$$SPILL.CLR"));
}

// The save ends capture although it fails, so the part in memory is added to the spill file first.
// Starting the next capture must not delete that file, since it holds the only copy.
TEST_F(CaptureBufferTest, AFailedQuietSaveKeepsTheSpillFile) {
  config::settings.CL = 8;
  StartCapture(kCapturing);
  Feed(Blocks(9));
  ASSERT_TRUE(Exists("$$SPILL"));
  Feed("and the rest");
  CaptureCommand("NO\\SUCH\\DIR\\S.TXT");
  EXPECT_EQ(CaptureStateNow(), kOff);
  ASSERT_TRUE(Exists("$$SPILL"));
  EXPECT_EQ(WithoutBanner(Read("$$SPILL")), Blocks(9) + "and the rest") << "nothing is lost, not even what was in memory";
  // The next capture's save still holds it.
  StartCapture(kCapturing);
  Feed("later");
  CaptureCommand("S.TXT");
  EXPECT_EQ(WithoutBanner(Read("S.TXT")), Blocks(9) + "and the restlater");
}

}  // namespace
}  // namespace zx::capture

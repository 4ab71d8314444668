// ASCII transmit in the whole program, in virtual time: Alt-A, the file name typed, the line watched.
#include "capture/ascii_transmit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "harness/program_harness.h"
#include "serial/uart_driver.h"

namespace zx::capture {
namespace {

using testing::ProgramHarness;

// Both functions turn the text of a setting into what is sent or awaited. -1 means that no
// character is awaited; a text that is neither a known name nor starts with "|" gives its first
// character. For the line end an unknown or empty text falls back to a line feed, and "LFCR" still
// gives carriage return first.
TEST(AsciiTransmitSettings, PaceCharAndLineEnd) {
  EXPECT_EQ(PaceChar(""), -1);
  EXPECT_EQ(PaceChar("cr"), 13);
  EXPECT_EQ(PaceChar("|x"), 13);
  EXPECT_EQ(PaceChar("LF"), 10);
  EXPECT_EQ(PaceChar(">"), '>');
  EXPECT_EQ(PaceChar("ok"), 'o') << "the first character as typed";
  EXPECT_EQ(LineEnd("CR"), "\r");
  EXPECT_EQ(LineEnd("lf"), "\n");
  EXPECT_EQ(LineEnd("CRLF"), "\r\n");
  EXPECT_EQ(LineEnd("LFCR"), "\r\n");
  EXPECT_EQ(LineEnd("|"), "\r");
  EXPECT_EQ(LineEnd("xx"), "\n");
  EXPECT_EQ(LineEnd(""), "\n");
}

class AsciiTransmitTest : public ::testing::Test {
 protected:
  // The settings have to be on disk before the program starts. TakeSent then drops what the
  // program sent while starting, so the tests compare only what follows.
  void Start(const std::string& config) {
    std::ofstream(h.programDir() + "/ZX.CNF", std::ios::binary) << "BA=19200\r\n" << config;
    h.Start();
    h.line().TakeSent();
  }
  // Alt-A and the file's name typed; returns when the name has been taken.
  void Transmit(const std::string& contents) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its name is typed.
    std::ofstream(h.programDir() + "/UP.TXT", std::ios::binary) << contents;
    h.PressAlt('a');
    EXPECT_TRUE(h.ScreenContains("Transmit ASCII File")) << h.Screen();
    EXPECT_TRUE(h.ScreenContains("Enter Filename:")) << h.Screen();
    h.Type(h.machine().dos().HostToDos(h.programDir() + "/UP.TXT") + "\r");
  }
  // Returns everything sent since the start of the test, not just what was sent during d. That is
  // why later expectations repeat the earlier lines.
  std::string SentAfter(pc::Micros d) {
    h.RunFor(d);
    sent_ += h.line().TakeSent();
    return sent_;
  }

  ProgramHarness h;
  std::string sent_;
};

struct SendCase {
  std::string name, config, file, sent;
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class AsciiSendTest : public AsciiTransmitTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(AsciiSendTest, Sends) {
  Start(GetParam().config);
  Transmit(GetParam().file);
  // The longest case sends 602 bytes, about a third of a second at 19200 baud, so five seconds
  // also show that nothing comes after the expected text.
  EXPECT_EQ(SentAfter(5 * pc::kSecond), GetParam().sent);
  EXPECT_FALSE(Transmitting());
}

// A last line without a line end still gets one, and padding turns an empty line into two spaces.
// The literal after Ctrl-Z is split because "b" is a hex digit and would otherwise become part of
// the escape. Of the 600 characters, 512 go out with a line end of their own and the remaining 88
// follow as a second line.
INSTANTIATE_TEST_SUITE_P(
    Ascii, AsciiSendTest,
    ::testing::Values(SendCase{"CrEndsLines", "EL=CR\r\n", "one\r\ntwo\r\n", "one\rtwo\r"},
                      SendCase{"LfEndsLines", "EL=LF\r\n", "one\r\ntwo\r\n", "one\ntwo\n"},
                      SendCase{"CrLfEndsLines", "EL=CRLF\r\n", "one\r\ntwo", "one\r\ntwo\r\n"},
                      SendCase{"EmptyLinesAsTheyAre", "", "a\r\n\r\nb\r\n", "a\r\rb\r"},
                      SendCase{"PaddedEmptyLines", "BP=TRUE\r\n", "a\r\n\r\nb\r\n", "a\r  \rb\r"},
                      SendCase{"AnEmptyFileSendsNothing", "", "", ""},
                      SendCase{"TheFileEndsAtCtrlZ", "", "a\r\n\x1a" "b\r\n", "a\r"},
                      SendCase{"LongLinesGoInPiecesOf512", "", std::string(600, 'x'),
                               std::string(512, 'x') + "\r" + std::string(88, 'x') + "\r"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AsciiTransmitTest, APacingCharacterIsAwaitedAfterEachLineForAtMostFiveSeconds) {
  Start("PC=>\r\n");
  Transmit("one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(SentAfter(2 * pc::kSecond), "one\r");
  h.line().Give("ok>");
  EXPECT_EQ(SentAfter(300 * pc::kMillisecond), "one\rtwo\r");
  EXPECT_EQ(SentAfter(4 * pc::kSecond), "one\rtwo\r") << "no prompt yet";
  EXPECT_EQ(SentAfter(1500 * pc::kMillisecond), "one\rtwo\rthree\r") << "five seconds passed";
  EXPECT_TRUE(h.ScreenContains("ok>")) << "what the host sends is shown meanwhile";
}

// The checks fall at 300, 700, 900 and 1300 ms. With a delay of 500 ms the second line is due at
// about 500 and the third at about 1000, so each check lies well away from a line's start.
TEST_F(AsciiTransmitTest, TheLineDelayComesBeforeEveryLineButTheFirst) {
  Start("ED=500\r\n");
  Transmit("one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(SentAfter(300 * pc::kMillisecond), "one\r");
  EXPECT_EQ(SentAfter(400 * pc::kMillisecond), "one\rtwo\r");
  EXPECT_EQ(SentAfter(200 * pc::kMillisecond), "one\rtwo\r");
  EXPECT_EQ(SentAfter(400 * pc::kMillisecond), "one\rtwo\rthree\r");
}

TEST_F(AsciiTransmitTest, LocalEchoShowsWhatIsSent) {
  Start("AE=TRUE\r\nEL=CRLF\r\n");
  Transmit("echoed here\r\n");
  EXPECT_EQ(SentAfter(2 * pc::kSecond), "echoed here\r\n");
  EXPECT_TRUE(h.ScreenContains("echoed here")) << h.Screen();
}

// The delay of one second leaves a pause after the first line in which Esc can be typed. The final
// "x" reaches the line as an ordinary key, which shows that the transmit no longer holds the
// keyboard.
TEST_F(AsciiTransmitTest, EscAndNoStopsTheTransmit) {
  Start("ED=1000\r\n");
  Transmit("one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(SentAfter(300 * pc::kMillisecond), "one\r");
  h.Type("\x1b");
  EXPECT_TRUE(h.ScreenContains("Continue? y/n")) << h.Screen();
  h.Type("n");
  EXPECT_EQ(SentAfter(5 * pc::kSecond), "one\r");
  EXPECT_FALSE(Transmitting());
  h.Type("x");
  EXPECT_EQ(SentAfter(200 * pc::kMillisecond), "one\rx") << "back in terminal mode";
}

TEST_F(AsciiTransmitTest, ALostCarrierStopsTheTransmit) {
  // Carrier is up before the program starts, so that dropping it later counts as a loss. The
  // notice is checked at about 800 ms, before the second line is due, and the space answers it.
  h.line().status.dcd = true;
  Start("ED=1000\r\n");
  Transmit("one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(SentAfter(300 * pc::kMillisecond), "one\r");
  h.line().status.dcd = false;
  h.RunFor(500 * pc::kMillisecond);
  EXPECT_TRUE(h.ScreenContains("Carrier Loss")) << h.Screen();
  h.Type(" ");
  EXPECT_EQ(SentAfter(5 * pc::kSecond), "one\r");
  EXPECT_FALSE(Transmitting());
}

TEST_F(AsciiTransmitTest, AMissingFileIsReportedAndAskedForAgain) {
  Start("");
  h.PressAlt('a');
  h.Type("NOSUCH.TXT\r");
  // Six seconds carry the test past the error report, to the point where the name is asked for
  // again.
  h.RunFor(6 * pc::kSecond);
  EXPECT_TRUE(h.ScreenContains("Enter Filename:")) << h.Screen();
  h.Type("\x1b");
  EXPECT_FALSE(h.ScreenContains("Transmit ASCII File"));
  EXPECT_EQ(SentAfter(pc::kSecond), "");
}

}  // namespace
}  // namespace zx::capture

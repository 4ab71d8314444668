// The capture, macro and transmit commands in the whole program, in virtual time: keys in, the screen
// and the line out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture/capture_buffer.h"
#include "capture/macros.h"
#include "harness/program_harness.h"
#include "pc/keyboard_controller.h"
#include "serial/uart_driver.h"

namespace zx::capture {
namespace {

using testing::HarnessOptions;
using testing::ProgramHarness;

constexpr std::uint8_t kScanPeriod = 0x34, kScanComma = 0x33, kScanF3 = 0x3D;

// The second field marks the grey cursor keys, which share their scan codes with the numeric pad.
// The third field is Shift and the fifth is Alt.
pc::KeyStroke Grey(std::uint8_t scan) { return pc::KeyStroke{scan, true, false, false, false}; }
pc::KeyStroke Key(std::uint8_t scan) { return pc::KeyStroke{scan, false, false, false, false}; }
pc::KeyStroke AltShift(std::uint8_t scan) { return pc::KeyStroke{scan, false, true, false, true}; }
pc::KeyStroke Alt(std::uint8_t scan) { return pc::KeyStroke{scan, false, false, false, true}; }

class ProgramTest : public ::testing::Test {
 protected:
  // The program asks whether to save a capture on its way out; the tests answer before they end.
  void TearDown() override {
    // With capture off, Alt-C would start a new capture instead of opening the dialog.
    if (CaptureStateNow() == kOff) return;
    h.PressAlt('c');
    h.Type("n\r");
  }
  // The settings file is written before the start because the program reads it then. What was sent
  // during the start is dropped, so that later checks of the line see only the test's own output.
  void Start(const std::string& config = "") {
    std::ofstream(h.programDir() + "/ZX.CNF", std::ios::binary) << config;
    h.Start();
    h.line().TakeSent();
  }
  // Waits until the line has delivered everything and the receive buffer is empty, for at most 60
  // seconds of virtual time. The extra 100 ms let the last characters reach the screen and the
  // capture.
  void Receive(std::string_view text) {
    h.line().Give(text);
    h.RunUntil([this] { return h.line().incoming.empty() && serial::RxCount() == 0; }, 60 * pc::kSecond);
    h.RunFor(100 * pc::kMillisecond);
  }
  std::string File(const std::string& name) {
    std::ifstream in(h.programDir() + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void WriteFile(const std::string& name, std::string_view text) {
    std::ofstream(h.programDir() + "/" + name, std::ios::binary) << text;
  }
  std::string DosPath(const std::string& name) {
    return h.machine().dos().HostToDos(h.programDir() + "/" + name);
  }
  int RowOf(std::string_view text) {
    for (int row = 1; row <= 25; ++row)
      if (h.Row(row).find(text) != std::string::npos) return row;
    return 0;
  }

  ProgramHarness h;
};

// The two texts come to 16 + 1100 = 1116 bytes, enough to fill one block but not two, so the
// status field moves from 0 to 1. Alt-4 suspends and resumes, and the text received in between
// must be missing from the capture.
TEST_F(ProgramTest, AltCCapturesWhatIsShownAndTheStatusLineSaysSo) {
  Start();
  h.PressAlt('c');
  EXPECT_EQ(CaptureStateNow(), kCapturing);
  EXPECT_NE(h.Row(25).find(" CAPTURE: 0"), std::string::npos) << h.Row(25);
  Receive("\r\nCONNECT 2400\r\n");
  Receive(std::string(1100, 'x'));
  EXPECT_NE(h.Row(25).find(" CAPTURE: 1"), std::string::npos) << "the field follows the blocks: " << h.Row(25);
  h.PressAlt('4');
  EXPECT_NE(h.Row(25).find(" suspend: 1"), std::string::npos) << h.Row(25);
  Receive("not kept");
  h.PressAlt('4');
  EXPECT_TRUE(CapturedText().starts_with("\r\nCONNECT 2400\r\n"));
  EXPECT_EQ(CapturedText().find("not kept"), std::string::npos);
  // Alt-C again: the dialog; N discards and ends capture.
  h.PressAlt('c');
  EXPECT_TRUE(h.ScreenContains("Exit Capture Mode")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("Save the captured text?  [Y/n]"));
  h.Type("n\r");
  EXPECT_EQ(CaptureStateNow(), kOff);
  EXPECT_EQ(h.Row(25).find("CAPTURE"), std::string::npos) << h.Row(25);
}

// Row 1 and column 1 belong to the frame, so the first line stands on row 2 and its text begins at
// index 1 of the row. Everything fits on one page, which is why neither Up nor Down may move it.
// The search ignores case and brings the line it finds to the top row.
TEST_F(ProgramTest, TheReviewOfTenLinesStartsAtTheFirstAndSearchFindsConnect) {
  Start();
  h.PressAlt('c');
  std::string text;
  for (int i = 1; i <= 9; ++i) text += "line " + std::to_string(i) + "\r\n";
  Receive(text + "CONNECT 2400\r\n");
  h.PressAlt('8');
  EXPECT_TRUE(h.ScreenContains("Review Capture Buffer")) << h.Screen();
  EXPECT_TRUE(h.Row(24).find("[Home], [End], [PgUp] Backup, [PgDn] Forward, [L]ocate, [Esc] Exit") != std::string::npos)
      << h.Row(24);
  EXPECT_EQ(h.Row(2).substr(1, 6), "line 1");
  EXPECT_EQ(h.Row(10).substr(1, 6), "line 9");
  EXPECT_EQ(h.Row(11).substr(1, 12), "CONNECT 2400");
  const std::string before = h.Screen();
  h.Press(Grey(pc::scan::kUp));
  EXPECT_EQ(h.Screen(), before) << "Up on the oldest line changes nothing";
  h.Press(Grey(pc::scan::kDown));
  EXPECT_EQ(h.Screen(), before) << "nor Down with nothing below the page";
  h.Type("l");
  EXPECT_TRUE(h.ScreenContains("Search Capture Buffer")) << h.Screen();
  h.Type("connect\r");
  EXPECT_EQ(h.Row(2).substr(1, 12), "CONNECT 2400") << h.Screen();
  h.Type("g");
  EXPECT_EQ(h.Row(2).substr(1, 6), "line 1") << "Home or G: the oldest line";
  h.Type("\x1b");
  EXPECT_FALSE(h.ScreenContains("Review Capture Buffer"));
  EXPECT_EQ(CaptureStateNow(), kCapturing);
}

// The frame leaves 78 columns, so the last 42 of the 120 characters are not shown and the next
// line follows directly on row 3.
TEST_F(ProgramTest, ALongLineStaysOnItsRowInTheReview) {
  Start();
  h.PressAlt('c');
  Receive(std::string(120, 'A') + "\r\nnext\r\n");
  h.PressAlt('8');
  EXPECT_EQ(h.Row(2), "\xb3" + std::string(78, 'A') + "\xb3") << h.Screen();
  EXPECT_EQ(h.Row(3).substr(1, 4), "next");
  h.Type("\x1b");
}

// The page has 22 lines, rows 2 to 23. At the oldest end the banner's leading line end leaves row
// 2 empty, the banner is on row 3, a blank line follows and the text starts on row 5. From the
// newest end PgUp moves the bottom line from 1000 to 978, and one Up moves the page to 956 through
// 977.
TEST_F(ProgramTest, TheReviewScrollsBackThroughWhatWasSpilled) {
  Start("CL=8\r\nBA=38400\r\n");
  h.PressAlt('c');
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += "row " + std::to_string(i) + " " + std::string(20, '.') + "\r\n";
  Receive(text);
  ASSERT_TRUE(std::filesystem::exists(h.programDir() + "/$$SPILL"));
  h.PressAlt('8');
  EXPECT_EQ(h.Row(23).substr(1, 9), "row 1000 ") << h.Screen();
  h.Type("g");
  EXPECT_NE(h.Row(3).find("=====[ OFF LINE ]=====[ 12-22-26 ]"), std::string::npos) << "the spill file's banner: " << h.Screen();
  EXPECT_EQ(h.Row(5).substr(1, 6), "row 1 ") << h.Screen();
  h.Type("o");
  EXPECT_EQ(h.Row(23).substr(1, 9), "row 1000 ");
  h.Press(Grey(pc::scan::kPgUp));
  EXPECT_EQ(h.Row(23).substr(1, 8), "row 978 ");
  h.Press(Grey(pc::scan::kUp));
  EXPECT_EQ(h.Row(2).substr(1, 8), "row 956 ");
  h.Type("\x1b");
}

TEST_F(ProgramTest, ADiskThatFillsDuringTheSaveKeepsTheCaptureAndSaysSo) {
  Start("BA=38400\r\n");
  h.PressAlt('c');
  const std::string text(6000, 'z');
  Receive(text);
  const std::string kept = CapturedText();
  ASSERT_GE(kept.size(), 6000u);
  // The file system takes no file beyond 2 KB from here on.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. As the signal is
  // ignored, a write beyond 2048 bytes fails with an error instead of ending the process, and the
  // save of 6000 characters cannot finish.
  small.rlim_cur = 2048;
  ::setrlimit(RLIMIT_FSIZE, &small);
  h.PressAlt('c');
  h.Type("\r\r");
  h.RunFor(10 * pc::kSecond);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_TRUE(h.ScreenContains("Cannot write capture file")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("Try another filename:")) << h.Screen();
  // Esc at the name question leaves the dialog with the capture still running and its text
  // unchanged.
  h.Type("\x1b");
  EXPECT_EQ(CaptureStateNow(), kCapturing);
  EXPECT_EQ(CapturedText(), kept);
  // With room again the same capture is saved whole.
  h.PressAlt('c');
  // The y answers the append question, which is asked when the file already exists. The captured
  // text may therefore follow earlier contents, so it is searched for rather than compared with
  // the whole file.
  h.Type("\r\ry");
  h.RunFor(pc::kSecond);
  EXPECT_EQ(CaptureStateNow(), kOff);
  const std::string file = File("CAPTURE.ZX");
  EXPECT_NE(file.find(kept), std::string::npos);
}

// Uses a harness of its own because the option has to be set before the program is built. Alt-X
// and y ask to leave; the capture dialog then comes up, and the program ends only after yes and
// the offered name have been entered.
TEST(CaptureAtStart, TheKOptionStartsCaptureAndTheExitOffersToSave) {
  HarnessOptions options;
  options.args = {"/K"};
  ProgramHarness k(options);
  k.Start();
  k.RunFor(pc::kSecond);
  EXPECT_EQ(CaptureStateNow(), kCapturing);
  k.line().Give("kept at exit\r\n");
  k.RunFor(pc::kSecond);
  k.PressAlt('x');
  k.Type("y");
  k.RunFor(pc::kSecond);
  EXPECT_TRUE(k.ScreenContains("Exit Capture Mode")) << k.Screen();
  k.Type("y\r\r");
  k.RunFor(3 * pc::kSecond);
  EXPECT_TRUE(k.finished());
  std::ifstream in(k.programDir() + "/CAPTURE.ZX", std::ios::binary);
  std::ostringstream saved;
  saved << in.rdbuf();
  EXPECT_NE(saved.str().find("kept at exit\r\n"), std::string::npos) << saved.str();
}

TEST_F(ProgramTest, F3PlaysItsMacroToTheLine) {
  // Each line of the key file is one key, so the two empty lines leave F1 and F2 without text and
  // the third belongs to F3. The "|" is sent as a carriage return, while the line end in the file
  // is not sent.
  WriteFile("ZX.KEY", "\r\n\r\nATDT5551212|\r\n");
  Start();
  h.Press(Key(kScanF3));
  h.RunFor(500 * pc::kMillisecond);
  EXPECT_EQ(h.line().TakeSent(), "ATDT5551212\r");
}

TEST_F(ProgramTest, TheMacroEditorEditsEachSetAndExchangesFiles) {
  WriteFile("ZX.KEY", "plain F1\r\n");
  WriteFile("OTHER.KEY", "other F1\r\n");
  Start();
  h.PressAlt('m');
  EXPECT_TRUE(h.ScreenContains("Function Keys: | = CR, ~ = delay, ; = comment, %P = password.")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("[ Unshifted ]"));
  EXPECT_TRUE(h.ScreenContains("  1. plain F1"));
  EXPECT_TRUE(h.ScreenContains("[#] Chg  [E]xchg files  [->] forward  [<-] backward  [Esc] Exit."));
  // Shift-F3 through the number field; Alt-F12 through Left (wrapping to Alt) and Up (wrapping to 12).
  h.Press(Grey(pc::scan::kRight));
  EXPECT_TRUE(h.ScreenContains("[ Shifted ]")) << h.Screen();
  // The number with Enter selects the row, and the text with Enter replaces what it holds.
  h.Type("3\rshifted three\r");
  EXPECT_TRUE(h.ScreenContains("  3. shifted three")) << h.Screen();
  // The first Left goes back to the unshifted set, the second wraps round to Alt.
  h.Press(Grey(pc::scan::kLeft));
  h.Press(Grey(pc::scan::kLeft));
  EXPECT_TRUE(h.ScreenContains("[ Alt ]")) << h.Screen();
  // The selection is still on row 3 after the change of set, so three steps up go to 2, to 1 and
  // round to 12. The Enter that starts the typed text opens that row for editing.
  h.Press(Grey(pc::scan::kUp));
  h.Press(Grey(pc::scan::kUp));
  h.Press(Grey(pc::scan::kUp));
  h.Type("\ralt twelve\r");
  // The slots do not run twelve to a set: counted from 0, that would put Shift-F3 at 12 + 2 = 14,
  // but it is in slot 12. Code that turns a key into a slot has to keep to this layout, or the
  // texts move to other keys.
  EXPECT_EQ(MacroSlot(12), "shifted three");
  EXPECT_EQ(MacroSlot(47), "alt twelve");
  // Exchange: a bad name is refused, then OTHER is loaded and becomes setting KY.
  h.Type("e");
  EXPECT_TRUE(h.ScreenContains("New Macro File")) << h.Screen();
  const std::string saved = File("ZX.KEY");
  EXPECT_NE(saved.find("shifted three"), std::string::npos) << "the changes are saved before the exchange";
  // The refused name leaves the question open, so the next name is typed without pressing E again.
  // The setting then stores the name in capitals and without its extension.
  h.Type("a*b\r");
  EXPECT_TRUE(h.ScreenContains("Invalid character in filename.")) << h.Screen();
  h.Type("other.key\r");
  EXPECT_TRUE(h.ScreenContains("  1. other F1")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("[ Unshifted ]"));
  EXPECT_NE(File("ZX.CNF").find("KY=OTHER"), std::string::npos);
  h.Type("\x1b");
  EXPECT_FALSE(h.ScreenContains("New Macro File"));
  // Playing F1 after the exchange shows that the new file's texts are in use at the keys and not
  // just on the editor's screen.
  h.Press(Key(pc::scan::kF1));
  h.RunFor(500 * pc::kMillisecond);
  EXPECT_EQ(h.line().TakeSent(), "other F1");
}

TEST_F(ProgramTest, RecordingWritesTheKeysAsTyped) {
  Start();
  h.Press(AltShift(kScanPeriod));  // Alt->
  EXPECT_TRUE(h.ScreenContains("Record Keyboard Macro")) << h.Screen();
  h.Type("REC\r");
  ASSERT_TRUE(Recording());
  h.Type("a%");
  h.Press(Key(pc::scan::kF1));
  h.Press(Grey(pc::scan::kUp));
  h.Press(Alt(kScanPeriod));  // Alt-.
  EXPECT_FALSE(Recording());
  EXPECT_TRUE(h.ScreenContains("Keyboard Recording Stopped.")) << h.Screen();
  // A typed "%" is recorded as "%37", its character code, as a bare one would be ambiguous on
  // playback. Up is stored as a zero byte and its scan code 0x48, while F1 and the closing Alt-.
  // leave nothing in the file. The length 6 is given because the zero byte would otherwise end the
  // string.
  EXPECT_EQ(File("REC.MAC"), std::string("a%37\0\x48", 6));
  // Played back: the same keys reach the line.
  h.line().TakeSent();
  h.Press(AltShift(kScanComma));  // Alt-<
  EXPECT_TRUE(h.ScreenContains("Playback Keyboard Macro")) << h.Screen();
  // The name is accepted in lower case and without its extension. On playback "%37" becomes a
  // single "%" again, and Up reaches the line as the terminal's sequence for that key.
  h.Type("rec\r");
  h.RunFor(pc::kSecond);
  EXPECT_EQ(h.line().TakeSent(), "a%\x1b[A");
}

}  // namespace
}  // namespace zx::capture

// The real binary in tmux, used as a new user would: capture, review and search, save; a function-key
// macro made in the editor and played; a keyboard macro recorded and played back; a file transmitted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/tmux_session.h"

namespace zx::e2e {
namespace {

class CaptureMacros : public FreshProgramDirTest {
 protected:
  std::string File(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The program's name for a file of the directory: drive C: is the host's root.
  std::string DosName(const std::string& name) const {
    std::string path = "C:" + dir_ + "/" + name;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  static bool WaitGone(const TmuxSession& s, const std::string& text) {
    for (int i = 0; i < 150; ++i) {
      if (s.Screen().find(text) == std::string::npos) return true;
      ::usleep(100'000);
    }
    return false;
  }
};

TEST_F(CaptureMacros, CaptureReviewSaveMacrosAndTransmitInARealTerminal) {
  std::ofstream(dir_ + "/UP.TXT", std::ios::binary) << "uploaded line\r\n";
  // cat on the line: what is sent comes back and is shown.
  TmuxSession s(Command("--com1=exec:cat"));
  ASSERT_TRUE(s.WaitFor("UART Status: 16550A")) << s.Screen();
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen

  s.SendKeys("M-c");
  ASSERT_TRUE(s.WaitFor("CAPTURE: 0")) << s.Screen();
  s.SendLiteral("CONNECT 2400");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("CONNECT 2400")) << s.Screen();
  s.SendKeys("M-8");
  ASSERT_TRUE(s.WaitFor("Review Capture Buffer")) << s.Screen();
  ASSERT_TRUE(s.WaitFor("[L]ocate")) << s.Screen();
  s.SendKeys("l");
  ASSERT_TRUE(s.WaitFor("Search for:")) << s.Screen();
  s.SendLiteral("connect");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("CONNECT 2400")) << s.Screen();
  s.SendKeys("Escape");
  ASSERT_TRUE(WaitGone(s, "Review Capture Buffer")) << s.Screen();
  s.SendKeys("M-c");
  ASSERT_TRUE(s.WaitFor("Save the captured text?")) << s.Screen();
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("Enter Filename for Capture Save: CAPTURE.ZX")) << s.Screen();
  s.SendKeys("Enter");
  ASSERT_TRUE(WaitGone(s, "Exit Capture Mode")) << s.Screen();
  EXPECT_NE(File("CAPTURE.ZX").find("CONNECT 2400"), std::string::npos) << File("CAPTURE.ZX");

  s.SendKeys("M-m");
  ASSERT_TRUE(s.WaitFor("[ Unshifted ]")) << s.Screen();
  s.SendKeys("Enter");
  s.SendLiteral("macro says hi|");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("1. macro says hi|")) << s.Screen();
  s.SendKeys("Escape");
  ASSERT_TRUE(WaitGone(s, "[ Unshifted ]")) << s.Screen();
  EXPECT_TRUE(File("ZX.KEY").starts_with("macro says hi|\r\n"));
  s.SendKeys("F1");
  ASSERT_TRUE(s.WaitFor("macro says hi")) << s.Screen();

  s.SendKeys("'M->'");
  ASSERT_TRUE(s.WaitFor("Record Keyboard Macro")) << s.Screen();
  s.SendLiteral("REC");
  s.SendKeys("Enter");
  s.SendLiteral("typed 100%");
  s.SendKeys("M-.");
  ASSERT_TRUE(s.WaitFor("Keyboard Recording Stopped.")) << s.Screen();
  EXPECT_EQ(File("REC.MAC"), "typed 100%37");
  s.SendKeys("'M-<'");
  ASSERT_TRUE(s.WaitFor("Playback Keyboard Macro")) << s.Screen();
  s.SendLiteral("rec");
  s.SendKeys("Enter");
  // Played back: the same keys, echoed on the line below "Stopped".
  ASSERT_TRUE(s.WaitFor("Stopped.\ntyped 100%")) << s.Screen();

  s.SendKeys("M-a");
  ASSERT_TRUE(s.WaitFor("Transmit ASCII File")) << s.Screen();
  s.SendLiteral(DosName("UP.TXT"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("uploaded line")) << s.Screen();

  s.SendKeys("M-x");
  ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
  s.SendKeys("y");
  ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
}

}  // namespace
}  // namespace zx::e2e

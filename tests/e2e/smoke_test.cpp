// The real binary in tmux: start, type, see the echo, leave with Alt-X.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_session.h"

namespace zx::e2e {
namespace {

// Starts the program afresh for each test and checks what a user would see first: typed text
// echoed, a clean exit, a refusal of small terminals and of unknown options. Two tests run it in
// tmux from a scratch directory that is also its ZXPATH; the third needs no terminal and reads the
// output through RunCommand.
class Smoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/zx-e2e-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string Command(const std::string& args) const {
    return "cd " + dir_ + " && TERM=xterm-256color ZXPATH=" + dir_ + " " + ZX_BINARY + " " + args;
  }
  std::string dir_;
};

TEST_F(Smoke, TypedTextComesBackAndAltXLeavesWithTheTerminalRestored) {
  TmuxSession s(Command("--com1=exec:cat"));
  ASSERT_TRUE(s.WaitFor("ZOZ PULSE 15.50")) << s.Screen();
  ASSERT_TRUE(s.WaitFor("UART Status: 16550A")) << s.Screen();
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
  s.SendLiteral("hello from tmux");
  ASSERT_TRUE(s.WaitFor("hello from tmux")) << s.Screen();
  s.SendKeys("M-x");
  ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
  s.SendKeys("y");
  ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  // Back at the shell: the program's screen is gone and the shell's line is at the top.
  EXPECT_EQ(s.Screen().find("Exit Program?"), std::string::npos) << s.Screen();
}

TEST_F(Smoke, ATooSmallTerminalGetsAMessageInsteadOfGarbage) {
  TmuxSession s(Command("--com1=none"), 60, 20);
  EXPECT_TRUE(s.WaitFor("needs a terminal of at least 80x25")) << s.Screen();
}

TEST_F(Smoke, AnUnknownOptionPrintsTheUsageAndExits2) {
  // The order of the redirections matters: stderr is first joined to the captured pipe, then
  // stdout alone goes to /dev/null. The usage text is therefore found only if it was written to
  // stderr.
  const std::string out = RunCommand(std::string(ZX_BINARY) + " --no-such-option 2>&1 >/dev/null; echo EXIT=$?");
  EXPECT_NE(out.find("Usage: zxpulse"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT=2"), std::string::npos) << out;
}

}  // namespace
}  // namespace zx::e2e

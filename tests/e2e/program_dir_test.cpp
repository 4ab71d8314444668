// The program directory and the start-up directory as a user meets them: ZXPATH as a bare drive letter,
// a ZXPATH that names nothing, and the DOS directory the program starts in.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_session.h"

namespace zx::e2e {
namespace {

namespace fs = std::filesystem;

class ProgramDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/zx-e2e-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::create_directories(dir_ + "/home");
    fs::create_directories(dir_ + "/work");
    fs::create_directories(dir_ + "/zx");
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Started in <dir>/work with HOME at <dir>/home; a local shell's prompt tells it apart.
  std::string Command(const std::string& zxpath, const std::string& args) const {
    return "cd " + dir_ + "/work && TERM=xterm-256color HOME=" + dir_ + "/home SHELL=/bin/sh PS1='LOCAL> ' ZXPATH='" +
           zxpath + "' " + ZX_BINARY + " --com1=none " + args;
  }
  static void Leave(TmuxSession& s) {
    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    EXPECT_TRUE(s.WaitFor("EXIT=0", 20000)) << s.Screen();
  }
  std::string dir_;
};

TEST_F(ProgramDir, ABareDriveLetterIsThatDrive) {
  TmuxSession s(Command("d", "--drive D=" + dir_ + "/zx"));
  ASSERT_TRUE(s.WaitFor("UART Status:")) << s.Screen();
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen
  EXPECT_EQ(s.Screen().find("invalid"), std::string::npos) << s.Screen();
  EXPECT_TRUE(fs::exists(dir_ + "/zx/ZX.CNF")) << "the settings are written on drive D:";
  EXPECT_TRUE(fs::exists(dir_ + "/zx/ZX.WIN")) << "a new program directory gets the shipped files";
  Leave(s);
}

TEST_F(ProgramDir, AnInvalidZxpathIsReportedAsGivenThenTheDefaultDirectoryIsUsed) {
  TmuxSession s(Command(" /no/such/zx", ""));
  ASSERT_TRUE(s.WaitFor("ERROR: ZXPATH= /no/such/zx is invalid.")) << s.Screen();
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("UART Status:", 20000)) << s.Screen();
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen
  EXPECT_TRUE(fs::exists(dir_ + "/home/.zxpulse/ZX.WIN"));
  EXPECT_TRUE(fs::exists(dir_ + "/home/.zxpulse/ZX.CNF"));
  Leave(s);
}

TEST_F(ProgramDir, TheDosStartUpDirectoryIsWhereTheUserStarted) {
  TmuxSession s(Command(dir_ + "/zx", ""));
  ASSERT_TRUE(s.WaitFor("UART Status:")) << s.Screen();
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen
  s.SendKeys("M-1");
  ASSERT_TRUE(s.WaitFor("LOCAL>")) << s.Screen();
  s.SendLiteral("echo here=$(pwd)");
  s.SendKeys("Enter");
  EXPECT_TRUE(s.WaitFor("here=" + dir_ + "/work")) << s.Screen();
  s.SendLiteral("exit");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor("Alt-H=Help")) << s.Screen();
  Leave(s);
}

}  // namespace
}  // namespace zx::e2e

// The real binary in tmux: new colours chosen in the setup menus are seen at once, written to ZX.CNF
// and found again at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/tmux_session.h"

namespace zx::e2e {
namespace {

class SetupMenus : public FreshProgramDirTest {
 protected:
  std::string Command() const {
    return FreshProgramDirTest::Command("--com1=exec:cat");
  }
  std::string Cnf() const {
    std::ifstream in(dir_ + "/ZX.CNF", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The foreground in force where `text` is shown: the last SGR foreground code before it ("93"), or
  // "" for the terminal's default.
  // `text` must be one word: a blank between words may be drawn without a colour of its own.
  static std::string ForegroundOf(const std::string& screen, const std::string& text) {
    const std::size_t at = screen.find(text);
    if (at == std::string::npos) return "not shown";
    std::string foreground;
    for (std::size_t i = screen.find("\x1b["); i < at; i = screen.find("\x1b[", i + 1)) {
      const std::size_t end = screen.find('m', i);
      if (end == std::string::npos || end > at) break;
      std::stringstream params(screen.substr(i + 2, end - i - 2));
      for (std::string p; std::getline(params, p, ';');) {
        const int n = p.empty() ? 0 : std::atoi(p.c_str());
        if (n == 0 || n == 39) foreground.clear();
        if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) foreground = p;
        if (n == 38) break;  // an extended colour: its further numbers are not codes
      }
    }
    return foreground;
  }
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
};

// Bright yellow, colour 14 of the PC's palette, as the terminal front end writes it.
const std::string kBrightYellow = "93";

TEST_F(SetupMenus, ColoursChosenInScreenColorsAreShownSavedAndKept) {
  {
    TmuxSession s(Command());
    ASSERT_TRUE(s.WaitFor("Alt-H=Help")) << s.Screen();
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen
    s.SendLiteral("before the change");
    ASSERT_TRUE(s.WaitFor("before the change")) << s.Screen();
    EXPECT_NE(ForegroundOf(s.ColouredScreen(), "before"), kBrightYellow);

    s.SendKeys("M-i");
    ASSERT_TRUE(s.WaitFor("Enter the number to change or [Esc] to exit:")) << s.Screen();
    s.SendLiteral("28");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("Online foreground ............   7")) << s.Screen();
    s.SendLiteral("1");
    s.SendKeys("Enter");
    Pause();
    s.SendLiteral("14");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("Online foreground ............   14")) << s.Screen();
    s.SendKeys("Escape");
    Pause();
    s.SendKeys("Escape");
    for (int i = 0; i < 50 && s.Screen().find("Reconfigure") != std::string::npos; ++i) Pause();
    ASSERT_EQ(s.Screen().find("Reconfigure"), std::string::npos) << s.Screen();
    EXPECT_EQ(ForegroundOf(s.ColouredScreen(), "before"), kBrightYellow) << s.ColouredScreen();
    EXPECT_NE(Cnf().find("FG=14\r\n"), std::string::npos) << Cnf();

    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    ASSERT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  }
  TmuxSession s(Command());
  ASSERT_TRUE(s.WaitFor("Alt-H=Help")) << s.Screen();
  ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen
  s.SendLiteral("after a new start");
  ASSERT_TRUE(s.WaitFor("after a new start")) << s.Screen();
  EXPECT_EQ(ForegroundOf(s.ColouredScreen(), "after"), kBrightYellow) << s.ColouredScreen();
  s.SendKeys("M-i");
  ASSERT_TRUE(s.WaitFor("Enter the number to change or [Esc] to exit:")) << s.Screen();
  s.SendLiteral("28");
  s.SendKeys("Enter");
  EXPECT_TRUE(s.WaitFor("Online foreground ............   14")) << s.Screen();
  s.SendKeys("Escape");
  Pause();
  s.SendKeys("Escape");
  Pause();
  s.SendKeys("M-x");
  ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
  s.SendKeys("y");
  EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
}

}  // namespace
}  // namespace zx::e2e

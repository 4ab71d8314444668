// The DOS shell in a real terminal on a live call: Alt-1 hands the terminal to a local sh, a command
// runs there, `exit` brings the program's screen back, and the call still answers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_session.h"
#include "interop/loopback_server.h"

namespace zx::e2e {
namespace {

// Checks that the terminal can be lent to a local process during a telnet call and taken back with
// the call still up. Each test starts a socat listener that runs telnetd, dials it from the
// program inside tmux, and waits for the remote prompt before going local. One test enters an
// interactive shell and leaves it with `exit`; the other interrupts a long-running command. Both
// then make the remote shell compute something new, which only a surviving connection can show.
bool Have(const char* path) { return ::access(path, X_OK) == 0; }

TEST(DosShell, AltOneRunsALocalShellOnALiveCallAndTheCallAnswersAfterwards) {
  if (!HaveTmux() || !Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd"))
    GTEST_SKIP() << "needs tmux, socat and inetutils-telnetd";
  const std::uint16_t port = test::FreeLoopbackPort();
  test::LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                               "EXEC:/usr/sbin/telnetd -h -E /bin/sh,nofork"});
  ASSERT_TRUE(test::WaitForListener(port));
  char pattern[] = "/tmp/zx-e2e-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a string
  // literal.
  const std::string dir = ::mkdtemp(pattern);
  {
    // The local shell's prompt tells it apart from the remote one.
    TmuxSession s("cd " + dir + " && TERM=xterm-256color SHELL=/bin/sh PS1='LOCAL> ' ZXPATH=" + dir + " " +
                  ZX_BINARY);
    ASSERT_TRUE(s.WaitFor("OFF LINE")) << s.Screen();
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen's wait
    s.SendLiteral("ATDT127.0.0.1:" + std::to_string(port));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("CONNECT")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("\n#")) << s.Screen();
    // The sum is left to the remote shell: the echoed keystrokes show `$((6*7))`, so "remote-42"
    // can only come from the command having run.
    s.SendLiteral("echo remote-$((6*7))");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("remote-42")) << s.Screen();

    s.SendKeys("M-1");
    ASSERT_TRUE(s.WaitFor("LOCAL>")) << s.Screen();
    // The remote output must have left the screen, otherwise the prompt could merely have been
    // drawn over the program's display.
    EXPECT_EQ(s.Screen().find("remote-42"), std::string::npos) << "the program's screen is still shown";
    s.SendLiteral("echo local-$((3*4))");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("local-12")) << s.Screen();
    s.SendLiteral("exit");
    s.SendKeys("Enter");
    // The program's screen is back.
    ASSERT_TRUE(s.WaitFor("Alt-H=Help")) << s.Screen();
    EXPECT_EQ(s.Screen().find("LOCAL>"), std::string::npos) << s.Screen();

    s.SendLiteral("echo back-$((1+1))");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("back-2")) << s.Screen();
    // The bytes after CD are the UTF-8 form of the vertical line U+2502, so this matches CD
    // directly followed by a column rule, not any "CD" in the text.
    EXPECT_TRUE(s.WaitFor("CD\xe2\x94\x82", 5000)) << s.Screen();
    s.SendKeys("M-q");
    EXPECT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();
    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  }
  std::filesystem::remove_all(dir);
}

TEST(DosCommand, CtrlCEndsACommandThatNeverEndsAndTheCallStaysUp) {
  if (!HaveTmux() || !Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd"))
    GTEST_SKIP() << "needs tmux, socat and inetutils-telnetd";
  const std::uint16_t port = test::FreeLoopbackPort();
  test::LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                               "EXEC:/usr/sbin/telnetd -h -E /bin/sh,nofork"});
  ASSERT_TRUE(test::WaitForListener(port));
  char pattern[] = "/tmp/zx-e2e-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  {
    TmuxSession s("cd " + dir + " && TERM=xterm-256color ZXPATH=" + dir + " " + ZX_BINARY);
    ASSERT_TRUE(s.WaitFor("OFF LINE")) << s.Screen();
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
    s.SendLiteral("ATDT127.0.0.1:" + std::to_string(port));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("CONNECT")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("\n#")) << s.Screen();

    s.SendKeys("M-=");
    ASSERT_TRUE(s.WaitFor("Execute DOS Command")) << s.Screen();
    // The file is written before the sleep begins, so its presence proves the command line is
    // running; 600 seconds outlasts the waits here, leaving Ctrl-C to end it.
    s.SendLiteral("echo started > ran.txt; sleep 600");
    s.SendKeys("Enter");
    // Polls 50 times at 100 ms, about 5 seconds, so that Ctrl-C is not sent before the command has
    // started.
    for (int i = 0; i < 50 && !std::filesystem::exists(dir + "/ran.txt"); ++i) ::usleep(100 * 1000);
    ASSERT_TRUE(std::filesystem::exists(dir + "/ran.txt"));
    s.SendKeys("C-c");
    ASSERT_TRUE(s.WaitFor("Alt-H=Help")) << s.Screen();
    s.SendLiteral("echo still-$((5+5))");
    s.SendKeys("Enter");
    EXPECT_TRUE(s.WaitFor("still-10")) << s.Screen();
    EXPECT_TRUE(s.WaitFor("CD\xe2\x94\x82", 5000)) << s.Screen();
    // Exits with the call still up, where the other test hangs up first.
    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  }
  // The inner block has ended the tmux session by now, so the program no longer runs in the
  // directory being removed.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zx::e2e

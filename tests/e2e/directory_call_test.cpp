// A new user's first call in a real terminal: a fresh program directory, the phone directory opens
// after the start-up screen, an entry for a local telnet server is added through the form and dialed
// with Enter, the call shows its name on the status line, Alt-Q hangs up and view 1 shows the call.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "e2e/tmux_session.h"

namespace zx::e2e {
namespace {

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool Have(const char* path) { return ::access(path, X_OK) == 0; }

TEST(DirectoryCall, AddAnEntryDialItWithEnterHangUpAndSeeTheCallInViewOne) {
  if (!HaveTmux() || !Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd"))
    GTEST_SKIP() << "needs tmux, socat and inetutils-telnetd";
  const int port = FreePort();
  const pid_t server = ::fork();
  if (server == 0) {
    const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
    ::execl("/usr/bin/socat", "socat", listen.c_str(), "EXEC:/usr/sbin/telnetd -h -E /bin/sh,nofork", nullptr);
    ::_exit(127);
  }
  char pattern[] = "/tmp/zx-e2e-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  {
    TmuxSession s("cd " + dir + " && TERM=xterm-256color ZXPATH=" + dir + " " + ZX_BINARY);
    ASSERT_TRUE(s.WaitFor("Phone Dir: ZX")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("[E]xch Ph Dir")) << s.Screen();
    s.SendKeys("a");
    s.SendLiteral("Local Telnet");
    s.SendKeys("Enter");
    s.SendLiteral("24h");
    s.SendKeys("Enter");
    s.SendLiteral("127.0.0.1:" + std::to_string(port));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("Misc Fields, #1")) << s.Screen();
    for (int i = 0; i < 11; ++i) s.SendKeys("Enter");  // the line and terminal settings as offered
    ASSERT_TRUE(s.WaitFor("Comments")) << s.Screen();
    s.SendKeys("Enter");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("  1 Local Telnet")) << s.Screen();
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("Call Progress")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("\n#", 20000)) << s.Screen();  // the remote shell's prompt
    EXPECT_NE(s.Screen().find(" Local Telnet "), std::string::npos) << s.Screen();  // status line
    s.SendLiteral("echo dir-$((6*7))");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("dir-42")) << s.Screen();
    s.SendKeys("M-q");
    EXPECT_TRUE(s.WaitFor("Hanging Up")) << s.Screen();
    EXPECT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();
    s.SendKeys("M-d");
    ASSERT_TRUE(s.WaitFor("Phone Dir: ZX")) << s.Screen();
    s.SendKeys("t");
    ASSERT_TRUE(s.WaitFor("No. Elapse")) << s.Screen();
    // One call, today's date: the entry's figures.
    const std::string screen = s.Screen();
    const auto line = screen.find("  1 Local Telnet");
    ASSERT_NE(line, std::string::npos) << screen;
    const std::string entry = screen.substr(line, screen.find('\n', line) - line);
    EXPECT_NE(entry.find("    1   0:0"), std::string::npos) << entry;
    const std::time_t now = std::time(nullptr);
    const std::tm* today = std::localtime(&now);
    char date[40];
    std::snprintf(date, sizeof date, "%2d-%02d-%02d", today->tm_mon + 1, today->tm_mday, today->tm_year % 100);
    EXPECT_NE(entry.find(date), std::string::npos) << entry;
    s.SendKeys("Escape");
    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zx::e2e

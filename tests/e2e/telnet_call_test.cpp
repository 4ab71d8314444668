// A whole call in a real terminal: the built-in modem dials a local telnet server typed as ATDT, a
// command runs there, the status line shows the call, Alt-Q hangs up and Alt-X leaves.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

TEST(TelnetCall, DialLoginCommandStatusLineHangUpAndExit) {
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
    ASSERT_TRUE(s.WaitFor("UART Status")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("OFF LINE")) << s.Screen();
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen's wait
    s.SendLiteral("ATDT127.0.0.1:" + std::to_string(port));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("CONNECT")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("\n#")) << s.Screen();  // the shell prompt (tmux trims its trailing blank)
    s.SendLiteral("echo zx-$((6*7))");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("zx-42")) << s.Screen();
    // On line: the elapsed field replaces OFF LINE, and the carrier flag is up.
    EXPECT_TRUE(s.WaitFor("\xe2\x94\x82 0:00\xe2\x94\x82", 5000)) << s.Screen();
    EXPECT_TRUE(s.WaitFor("CD\xe2\x94\x82", 5000)) << s.Screen();
    s.SendKeys("M-q");
    EXPECT_TRUE(s.WaitFor("Hanging Up")) << s.Screen();
    EXPECT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();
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

// The shipped BBS logon script in a real terminal against a local telnet server whose login is a
// script of this test: started by the directory entry's logon script, and by Alt-3.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "directory/directory_fixture.h"
#include "directory/phone_directory.h"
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

// A board's login: a banner, a key, a name, a password, and a welcome only for the right pair. The
// first call (the directory entry's logon script) is asked for the key at once; later calls after a
// pause, the time a user takes to start the script with Alt-3.
constexpr const char* kLogin = R"(#!/bin/sh
printf 'Test Board\r\n'
if [ -e "$0.called" ]; then sleep 8; fi
touch "$0.called"
printf '[Hit a key]'
read -r key
printf '\r\nlogin: '
read -r name
printf 'Password: '
read -r pass
name=$(printf '%s' "$name" | tr -d '\r')
pass=$(printf '%s' "$pass" | tr -d '\r')
if [ "$name" = guest ] && [ "$pass" = sesame ]; then
  printf '\r\nWelcome, %s\r\n' "$name"
  printf 'board-ok\r\n'
else
  printf '\r\nLogin incorrect [%s/%s]\r\n' "$name" "$pass"
fi
sleep 30
)";

struct Server {
  explicit Server(const std::string& login) : port(FreePort()) {
    pid = ::fork();
    if (pid == 0) {
      const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
      const std::string exec = "EXEC:/usr/sbin/telnetd -h -E " + login + ",nofork";
      ::execl("/usr/bin/socat", "socat", listen.c_str(), exec.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~Server() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  int port;
  pid_t pid;
};

void WriteDirectory(const std::string& dir, int port) {
  using namespace directory;
  std::string file = zx::directory::testing::Header();
  const std::string phone = "127.0.0.1:" + std::to_string(port);
  DirEntry withScript, plain;
  for (DirEntry* e : {&withScript, &plain}) {
    PrepareNewEntry(*e);
    SetBaud(*e, 2400);
    SetText(e->phone, phone.c_str());
    SetText(e->password, "sesame");
    e->mark = kUnmarked;
  }
  SetText(withScript.name, "Scripted Board");
  SetText(withScript.logonScript, "BBSLOGON.SCR");
  SetText(plain.name, "Plain Board");
  file += zx::directory::testing::EntryBytes(withScript) + zx::directory::testing::EntryBytes(plain);
  std::ofstream(dir + "/ZX.DIR", std::ios::binary) << file;
}

TEST(LogonScript, TheShippedScriptLogsOnByTheEntryAndByAltThree) {
  if (!HaveTmux() || !Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd"))
    GTEST_SKIP() << "needs tmux, socat and inetutils-telnetd";
  char pattern[] = "/tmp/zx-e2e-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string login = dir + "/login.sh";
  std::ofstream(login) << kLogin;
  ::chmod(login.c_str(), 0755);
  Server server(login);
  WriteDirectory(dir, server.port);
  {
    TmuxSession s("cd " + dir + " && TERM=xterm-256color ZXPATH=" + dir + " " + ZX_BINARY);
    ASSERT_TRUE(s.WaitFor("Phone Dir: ZX")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("Scripted Board")) << s.Screen();
    // The new program directory got the example; the user names the user name in it.
    std::filesystem::path script = std::filesystem::path(dir) / "BBSLOGON.SCR";
    ASSERT_TRUE(std::filesystem::exists(script));
    s.SendKeys("Enter");  // entry 1, with the logon script
    ASSERT_TRUE(s.WaitFor("board-ok", 30000)) << s.Screen();
    EXPECT_TRUE(s.WaitFor("Logged on to Scripted Board", 10000)) << s.Screen();
    s.SendKeys("M-q");
    ASSERT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();

    // Entry 2 has no logon script: after the call the user starts it with Alt-3.
    s.SendKeys("M-d");
    ASSERT_TRUE(s.WaitFor("Plain Board")) << s.Screen();
    s.SendKeys("Down");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("Test Board", 30000)) << s.Screen();
    s.SendKeys("M-3");
    ASSERT_TRUE(s.WaitFor("Enter Filename:")) << s.Screen();
    s.SendLiteral("bbslogon");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("Logged on to Plain Board", 30000)) << s.Screen();
    s.SendKeys("M-q");
    ASSERT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();
    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zx::e2e

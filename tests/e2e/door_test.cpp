// A door in a real terminal on a telnet call through the built-in modem: Alt-/ writes ZXDOOR.DAT and
// replaces the program with DEVUD.EXE, a test runner that records its arguments, runs the door and
// starts the program again with the E option; the call comes back and the remote still answers.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "dos/door_file.h"
#include "e2e/tmux_session.h"
#include "interop/loopback_server.h"

namespace zx::e2e {
namespace {

namespace fs = std::filesystem;

bool Have(const char* path) { return ::access(path, X_OK) == 0; }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// The runner: its arguments one a line, the door's command line run, then the program file of its
// second argument (a DOS path on drive C:, the host's root) started with E and the rest.
constexpr const char* kRunner = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/door-args.txt"
shift
program=$(printf '%s' "$1" | sed -e 's/^[Cc]://' -e 's/\\/\//g')
shift
door=$(head -n 1 "$here/ZXDOOR.DAT" | tr -d '\r')
sh -c "$door" </dev/null >"$here/door-out.txt" 2>&1
exec "$program" -E "$@"
)";

TEST(Door, TheCallThroughTheModemSurvivesTheDoorAndTheRemoteStillAnswers) {
  if (!HaveTmux() || !Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd"))
    GTEST_SKIP() << "needs tmux, socat and inetutils-telnetd";
  const std::uint16_t port = test::FreeLoopbackPort();
  test::LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                               "EXEC:/usr/sbin/telnetd -h -E /bin/sh,nofork"});
  ASSERT_TRUE(test::WaitForListener(port));
  char pattern[] = "/tmp/zx-e2e-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  std::ofstream(dir / "DEVUD.EXE") << kRunner;
  fs::permissions(dir / "DEVUD.EXE", fs::perms::owner_all);
  {
    TmuxSession s("cd " + dir.string() + " && TERM=xterm-256color ZXPATH=" + dir.string() + " " + ZX_BINARY);
    ASSERT_TRUE(s.WaitFor("OFF LINE")) << s.Screen();
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
    s.SendLiteral("ATDT127.0.0.1:" + std::to_string(port));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("CONNECT")) << s.Screen();
    ASSERT_TRUE(s.WaitFor("\n#")) << s.Screen();
    // The remote shell's own process id tells the same session from a new one.
    s.SendLiteral("echo remote-$((6*7)) pid-$$-");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("remote-42")) << s.Screen();
    const std::string before = s.Screen();
    const std::size_t at = before.find("pid-", before.find("remote-42"));
    ASSERT_NE(at, std::string::npos) << before;
    const std::string remotePid = before.substr(at, before.find('-', at + 4) + 1 - at);

    s.SendKeys("M-/");
    ASSERT_TRUE(s.WaitFor("Enter name of child:")) << s.Screen();
    s.SendLiteral("echo door-ran > door-mark.txt");
    s.SendKeys("Enter");
    for (int i = 0; i < 100 && !fs::exists(dir / "door-mark.txt"); ++i) ::usleep(100 * 1000);
    ASSERT_TRUE(fs::exists(dir / "door-mark.txt")) << s.Screen();

    const std::vector<std::string> args = Lines(Slurp(dir / "door-args.txt"));
    ASSERT_EQ(args.size(), 9u) << Slurp(dir / "door-args.txt");
    std::string dosBinary = std::string("C:") + ZX_BINARY;
    for (char& c : dosBinary) c = c == '/' ? '\\' : c;
    EXPECT_EQ(args[0], "-exl");
    EXPECT_EQ(args[1], dosBinary);
    EXPECT_EQ(args[2], "1:03F8:4");
    EXPECT_EQ(args[7], "oAAAAA");
    const auto door = dos::ParseDoorFile(Slurp(dir / "ZXDOOR.DAT"));
    ASSERT_TRUE(door.has_value());
    EXPECT_EQ(door->command, "echo door-ran > door-mark.txt");
    EXPECT_TRUE(door->online);

    // The program is back on the same call: the status line shows it, and the remote shell answers.
    ASSERT_TRUE(s.WaitFor("ZOZ PULSE 15.50")) << s.Screen();
    EXPECT_TRUE(s.WaitFor("CD\xe2\x94\x82", 5000)) << s.Screen();
    EXPECT_EQ(s.Screen().find("OFF LINE"), std::string::npos) << s.Screen();
    s.SendLiteral("echo after-$((2+3)) pid-$$-");
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitFor("after-5")) << s.Screen();
    EXPECT_NE(s.Screen().find(remotePid), std::string::npos) << "the same remote shell\n" << s.Screen();
    EXPECT_EQ(s.Screen().find("^@"), std::string::npos) << "CR went as CR NUL\n" << s.Screen();

    s.SendKeys("M-q");
    EXPECT_TRUE(s.WaitFor("OFF LINE", 20000)) << s.Screen();
    s.SendKeys("M-x");
    ASSERT_TRUE(s.WaitFor("Exit Program?")) << s.Screen();
    s.SendKeys("y");
    EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zx::e2e

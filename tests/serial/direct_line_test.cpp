// Direct lines as the whole program meets them: a program on exec:, and a serial port on a null-modem
// cable (serial:DEVICE,direct). No modem command reaches the remote, what it sends first is shown, and
// hang-up drops DTR.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness/program_harness.h"
#include "host/tcp_test_peer.h"
#include "pc/machine.h"
#include "serial/uart_driver.h"

namespace zx::serial {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DirectLine, AProgramOnExecShowsItsFirstLineAndGetsOnlyWhatWasTyped) {
  char pattern[] = "/tmp/zx-direct-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string log = dir + "/input.log";
  testing::HarnessOptions options;
  // Each start is marked in the log; after that the program records every byte it receives.
  options.com1 = "exec:echo START >> " + log + "; stty raw -echo; echo DIRECT-LINE-GREETING; exec cat >> " + log;
  testing::ProgramHarness h(options);
  h.Start();
  EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("DIRECT-LINE-GREETING"); })) << h.Screen();
  EXPECT_FALSE(h.ScreenContains("Initializing Modem"));
  EXPECT_TRUE(DirectLine());

  h.Type("typed by hand\r");
  EXPECT_TRUE(h.RunUntil([&] { return ReadFile(log).find("typed by hand\r") != std::string::npos; }));
  EXPECT_EQ(ReadFile(log), "START\ntyped by hand\r") << "nothing but the typed text reached the program";

  // Hang-up drops DTR: the program is ended, and started afresh when DTR rises again.
  h.PressAlt('q');
  EXPECT_TRUE(h.RunUntil([&] { return Count(ReadFile(log), "START\n") == 2; }, 20 * pc::kSecond)) << ReadFile(log);
  EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("Hanging Up"); }, 10 * pc::kSecond));
  EXPECT_TRUE(h.RunUntil([&] { return Count(h.Screen(), "DIRECT-LINE-GREETING") == 2; })) << h.Screen();
  EXPECT_EQ(ReadFile(log), "START\ntyped by hand\rSTART\n") << "no hang-up or initialisation string was sent";
  std::filesystem::remove_all(dir);
}

TEST(DirectLine, ATcpLineShowsTheGreetingAndTheServerGetsOnlyWhatWasTyped) {
  test::TcpTestPeer peer;
  testing::HarnessOptions options;
  options.com1 = "tcp:" + peer.address();
  testing::ProgramHarness h(options);
  h.Start(0);
  // The connection is made when the port opens; the server greets at once.
  ASSERT_TRUE(h.RunUntil([&] { return peer.accepted() || peer.Accept(0); }));
  peer.Send("Welcome to the BBS\r\n");
  EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("Welcome to the BBS"); })) << h.Screen();
  h.Type("guest\r");
  std::string got;
  EXPECT_TRUE(h.RunUntil([&] {
    got += peer.Read(0);
    return got.find("guest\r") != std::string::npos;
  }));
  EXPECT_EQ(got, "guest\r");
  // Hang-up drops DTR: the server sees the connection closed, and nothing meant for a modem before it.
  h.PressAlt('q');
  std::string beforeClose;
  const auto closed = [&] {
    char buf[256];
    for (;;) {
      const ssize_t n = ::recv(peer.clientFd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0) return false;
      beforeClose.append(buf, static_cast<std::size_t>(n));
    }
  };
  EXPECT_TRUE(h.RunUntil(closed, 10 * pc::kSecond));
  EXPECT_EQ(beforeClose, "") << "no hang-up string";
  EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("Hanging Up"); }, 10 * pc::kSecond));
}

TEST(DirectLine, ANullModemSerialLineGetsNoModemCommandsAndItsGreetingIsKept) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios tio{};
  ::tcgetattr(master, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(master, TCSANOW, &tio);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  const auto takeSent = [master] {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    return got;
  };
  {
    testing::HarnessOptions options;
    options.com1 = std::string("serial:") + name + ",direct";
    testing::ProgramHarness h(options);
    h.Start(0);
    // The machine at the other end greets as soon as the port is opened (DTR up).
    ASSERT_TRUE(h.RunUntil([&] { return (h.machine().UartAt(0x3F8)->modemControl() & 0x01) != 0; }, 10 * pc::kSecond,
                           pc::kMillisecond));
    ASSERT_EQ(::write(master, "BBS-GREETING\r\n", 14), 14);
    EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("BBS-GREETING"); })) << h.Screen();
    h.Type("hi\r");
    std::string sent;
    EXPECT_TRUE(h.RunUntil([&] {
      sent += takeSent();
      return sent.find("hi\r") != std::string::npos;
    }));
    EXPECT_EQ(sent, "hi\r") << "no initialisation string before what was typed";
    h.PressAlt('q');
    EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("Hanging Up"); }, 10 * pc::kSecond));
    h.RunFor(pc::kSecond);
    EXPECT_EQ(takeSent(), "") << "no hang-up or initialisation string";
  }
  ::close(slave);
  ::close(master);
}

}  // namespace
}  // namespace zx::serial

// Lines kept across a door: a line device names itself as "fd:..." before the program execs the door
// runner, and the next run builds the same line, still connected, from that text.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/child/terminal_handover.h"
#include "host/line/line_factory.h"
#include "host/workstation.h"
#include "pc/clock.h"

namespace zx::host {
namespace {

class LineAcrossExecTest : public ::testing::Test {
 protected:
  LineAcrossExecTest() : loop(clock, &clock) {
    char pattern[] = "/tmp/zx-keep-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~LineAcrossExecTest() override { std::filesystem::remove_all(dir); }

  std::unique_ptr<pc::LineDevice> Make(const std::string& text, std::string& notice) {
    LineSpec spec;
    std::string error;
    EXPECT_TRUE(ParseLineSpec(text, spec, error)) << text << ": " << error;
    LineContext context{loop, clock, dir, {}};
    return MakeLineDevice(spec, context, notice);
  }

  // What the line receives within a second of real time, until `want` is there.
  std::string ReceiveUntil(pc::LineDevice& line, const std::string& want) {
    std::string got;
    for (int i = 0; i < 100 && got.find(want) == std::string::npos; ++i) {
      loop.WaitFor(10 * pc::kMillisecond);
      std::uint8_t buf[64];
      while (std::size_t n = line.Receive(buf)) got.append(buf, buf + n);
    }
    return got;
  }

  // What the peer's socket receives within a second.
  static std::string PeerReads(int fd, std::size_t want) {
    std::string got;
    for (int i = 0; i < 100 && got.size() < want; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  void Send(pc::LineDevice& line, const std::string& text) {
    for (char c : text) {
      for (int i = 0; i < 100 && !line.CanTransmit(); ++i) loop.WaitFor(pc::kMillisecond);
      line.Transmit(static_cast<std::uint8_t>(c));
    }
    for (int i = 0; i < 5; ++i) loop.WaitFor(5 * pc::kMillisecond);
  }

  pc::VirtualClock clock;
  EventLoop loop;
  std::string dir;
};

TEST_F(LineAcrossExecTest, AKeptConnectionIsTakenOverAsTheLineItWas) {
  struct Case {
    std::string kindAndRest;  // after "fd:N:"
    std::string sent;         // what the peer reads for "A\rB"
  };
  const Case cases[] = {
      {"tcp:-:127.0.0.1:9", "A\rB"},
      {"telnet:U0.3H0.1.3:127.0.0.1:23", "A\rB"},  // binary agreed both ways: CR goes as it is
      {"telnet:U3H1.3:127.0.0.1:23", std::string("A\r\0B", 4)},
      {"modem-tcp:-", "A\rB"},
      {"modem-telnet:U0.3.24.31H0.1.3", "A\rB"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::fcntl(fds[0], F_SETFD, 0);  // as the program before the exec left it
    std::string notice;
    auto line = Make("fd:" + std::to_string(fds[0]) + ":" + c.kindAndRest, notice);
    ASSERT_NE(line, nullptr) << c.kindAndRest;
    EXPECT_EQ(notice, "") << c.kindAndRest;
    EXPECT_TRUE(line->ModemStatus().dcd) << c.kindAndRest;
    EXPECT_EQ(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "not handed on to its children";
    // Raising DTR, as the program's port opening does, keeps the call: nothing is dialed again.
    line->SetLineSettings(pc::LineSettings{9600, 8, pc::Parity::kNone, 1, false});
    line->SetModemControl({true, true});
    EXPECT_TRUE(line->ModemStatus().dcd) << c.kindAndRest;
    Send(*line, "A\rB");
    EXPECT_EQ(PeerReads(fds[1], c.sent.size()), c.sent) << c.kindAndRest;
    ASSERT_EQ(::write(fds[1], "back", 4), 4);
    EXPECT_EQ(ReceiveUntil(*line, "back"), "back") << c.kindAndRest;
    line.reset();
    ::close(fds[1]);
  }
}

TEST_F(LineAcrossExecTest, ASpecNamingNoKeptConnectionLeavesTheLineUnattached) {
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const std::string specs[] = {
      "fd:" + std::to_string(pipe[0]) + ":tcp:-:127.0.0.1:9",  // not a socket
      "fd:1:modem-tcp:-",                                       // the standard descriptors never
      "fd:x:tcp:-",
      "fd:" + std::to_string(pipe[0]) + ":exec:1:cat",           // a pid that is not our child
  };
  for (const std::string& text : specs) {
    std::string notice;
    auto line = Make(text, notice);
    ASSERT_NE(line, nullptr) << text;
    EXPECT_NE(notice, "") << text;
    EXPECT_FALSE(line->ModemStatus().dcd) << text;
  }
  ::close(pipe[0]);
  ::close(pipe[1]);
}

TEST_F(LineAcrossExecTest, AConnectedNetworkLineNamesItselfAndTheNextRunTakesItBack) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ASSERT_EQ(::listen(listener, 1), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  std::string notice;
  auto before = Make("tcp:127.0.0.1:" + port, notice);
  EXPECT_EQ(before->KeepAcrossExec(), "") << "no connection yet";
  before->SetModemControl({true, true});
  for (int i = 0; i < 100 && !before->ModemStatus().dcd; ++i) loop.WaitFor(10 * pc::kMillisecond);
  ASSERT_TRUE(before->ModemStatus().dcd);
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  Send(*before, "sent before");
  const std::string kept = before->KeepAcrossExec();
  ASSERT_EQ(kept.substr(0, 3), "fd:") << kept;
  EXPECT_NE(kept.find(":tcp:-:127.0.0.1:" + port), std::string::npos) << kept;
  const int fd = std::stoi(kept.substr(3));
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "open across the exec";
  EXPECT_EQ(PeerReads(peer, 11), "sent before") << "what waited went out first";

  // The old device goes with the old program image, which closes nothing; here its descriptor is put
  // back after it.
  const int saved = ::dup(fd);
  before.reset();
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
  auto after = Make(kept, notice);
  EXPECT_EQ(notice, "");
  after->SetModemControl({true, true});
  Send(*after, "and after");
  EXPECT_EQ(PeerReads(peer, 9), "and after");
  ::close(peer);
  ::close(listener);
}

TEST_F(LineAcrossExecTest, AKeptProgramLineIsTakenOverWithTheProgramStillRunning) {
  // As the run before the exec left it: cat on a raw pty, our child, the master open.
  int master = -1;
  termios raw{};
  ::cfmakeraw(&raw);
  const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string notice;
  auto line = Make("fd:" + std::to_string(master) + ":exec:" + std::to_string(pid) + ":cat", notice);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(notice, "");
  EXPECT_TRUE(line->ModemStatus().dcd);
  line->SetModemControl({true, true});  // the port opening: cat is not started again
  Send(*line, "echo me");
  EXPECT_EQ(ReceiveUntil(*line, "echo me"), "echo me");
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the same program still runs";
  line->SetModemControl({false, false});  // a hang-up ends it and collects it
  line.reset();
  EXPECT_EQ(::kill(pid, 0), -1) << "collected";
}

// A line that keeps a socket across the exec, as the network lines do.
class KeptLine final : public pc::LineDevice {
 public:
  explicit KeptLine(int fd) : fd_(fd) {}
  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines&) override {}
  pc::ModemStatusLines ModemStatus() const override { return {}; }
  std::size_t Receive(std::span<std::uint8_t>) override { return 0; }
  bool CanTransmit() const override { return true; }
  void Transmit(std::uint8_t) override {}
  std::string KeepAcrossExec() override {
    ::fcntl(fd_, F_SETFD, 0);
    return "fd:" + std::to_string(fd_) + ":tcp:-";
  }

 private:
  int fd_;
};

class CountingTerminal final : public TerminalHandover {
 public:
  void HandOver() override { ++handedOver; }
  void TakeBack() override { ++takenBack; }
  int handedOver = 0, takenBack = 0;
};

TEST(DoorReplace, AFailedExecTakesTheTerminalBackAndKeepsTheLineFromLaterChildren) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  pc::RealClock clock;
  Workstation station(clock);
  KeptLine line(fds[0]);
  station.AttachPort(2, &line, pc::Uart::Chip::k16550A);
  CountingTerminal terminal;
  station.children().SetTerminal(&terminal);
  pc::ChildRequest request;
  request.program = "/nonexistent/DEVUD.EXE";
  request.argv = {request.program, "-exl"};
  request.environment = {"PATH=/bin", "ZX_COM2=tcp:old:1"};
  EXPECT_EQ(station.children().Replace(request), ENOENT);
  EXPECT_EQ(terminal.handedOver, 1);
  EXPECT_EQ(terminal.takenBack, 1);
  EXPECT_EQ(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace zx::host

// The real binary in tmux against hostile hosts at full speed: a local program on the line floods it
// while keys are typed; a host that stops reading gets a paste; lines that cannot connect say so.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"

namespace zx::e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of the flood host's log that start with `word`, the word taken off.
std::vector<std::string> LogLines(const std::string& path, const std::string& word) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(word + " ", 0) == 0) out.push_back(line.substr(word.size() + 1));
  return out;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A TCP port on the loopback that nobody listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

class Reliability : public FreshProgramDirTest {
 protected:
  void SetUp() override {
    FreshProgramDirTest::SetUp();
    log_ = dir_ + "/host.log";
  }
  // Once the terminal is up, the 'g' that starts the host's flood.
  void Go(const TmuxSession& s) {
    ASSERT_TRUE(s.WaitFor("UART Status", 15000)) << s.Screen();
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();  // it opens past the start-up screen
    s.SendLiteral("g");
    ASSERT_TRUE(WaitUntil([&] { return !LogLines(log_, "start").empty(); }, 15000)) << s.Screen();
  }
  std::string Host(const std::string& mode, long count) const {
    return std::string("'--com1=exec:") + ZX_FLOOD_HOST + " " + mode + " " + std::to_string(count) + " " + log_ + "'";
  }
  // Types 'k' and returns how long it took to reach the host, in seconds (-1: it never came), counted
  // from when tmux had taken the key (its client can be slow to start on a busy machine; that time is
  // printed but not counted).
  double KeyLatency(const TmuxSession& s) {
    const std::size_t before = LogLines(log_, "key").size();
    const std::int64_t asked = NowNs();
    s.SendLiteral("k");
    const std::int64_t typed = NowNs();
    if (!WaitUntil([&] { return LogLines(log_, "key").size() > before; }, 30000)) return -1;
    const std::int64_t arrived = std::stoll(LogLines(log_, "key")[before]);
    std::printf("  (tmux send-keys took %.3f s)\n", static_cast<double>(typed - asked) / 1e9);
    return std::max<double>(0.0, static_cast<double>(arrived - typed) / 1e9);
  }

  std::string log_;
};

TEST_F(Reliability, LinesThatCannotConnectSaySoInPlainWords) {
  const std::string port = std::to_string(ClosedPort());
  const struct {
    std::string spec, message;
  } cases[] = {
      {"tcp:127.0.0.1:" + port, "COM1: cannot connect to 127.0.0.1:" + port + ": connection refused"},
      {"telnet:127.0.0.1:" + port, "COM1: cannot connect to 127.0.0.1:" + port + ": connection refused"},
      {"tcp:nonexistent.invalid:23", "COM1: cannot connect to nonexistent.invalid:23: unknown host"},
      {"exec:/no/such/program", "COM1: cannot run /no/such/program"},
  };
  for (const auto& c : cases) {
    TmuxSession s(Command("--com1=" + c.spec));
    // The message is on the terminal screen, under the directory that opens after the start-up screen.
    ASSERT_TRUE(s.LeaveDirectory()) << s.Screen();
    EXPECT_TRUE(s.WaitFor(c.message, 20000)) << c.spec << "\n" << s.Screen();
  }
}

TEST_F(Reliability, KeysAndEveryByteGetThroughAFloodOfTextAndBells) {
  const std::string printer = dir_ + "/printed.txt";
  TmuxSession s(Command(Host("text", 20000000) + " --printer=" + printer + " /P"));
  ASSERT_NO_FATAL_FAILURE(Go(s));
  // What reached the screen is copied to the printer: every printable byte, in order.
  auto printed = [&] {
    std::string text;
    for (char c : ReadFile(printer))
      if (c >= 0x20 && c < 0x7F) text.push_back(c);
    return text;
  };
  // The first key meets the bells (and ends them), the others the text that follows at full speed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<std::size_t> shownAtKey;
  for (int i = 0; i < 3; ++i) {
    const double latency = KeyLatency(s);
    shownAtKey.push_back(printed().size());
    std::printf("typed key %d reached the host after %.3f s, with %zu bytes shown so far\n", i + 1, latency,
                shownAtKey.back());
    EXPECT_GE(latency, 0.0);
    EXPECT_LT(latency, 1.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_TRUE(WaitUntil([&] { return !LogLines(log_, "sent").empty(); }, 120000));
  std::istringstream sent(LogLines(log_, "sent")[0]);
  std::size_t bytes = 0;
  std::uint64_t hash = 0;
  sent >> bytes >> hash;
  std::string shown;
  WaitUntil([&] {
    shown = printed();
    std::uint64_t h = 1469598103934665603ull;
    for (char c : shown) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h == hash;
  }, 120000);
  std::uint64_t h = 1469598103934665603ull;
  for (char c : shown) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::printf("sent %zu bytes (hash %016llx); shown and printed %zu printable bytes (hash %016llx)\n", bytes,
              static_cast<unsigned long long>(hash), shown.size(), static_cast<unsigned long long>(h));
  EXPECT_EQ(h, hash);
  // The keys were typed while the terminal was still showing the flood.
  for (std::size_t at : shownAtKey) EXPECT_LT(at, shown.size());
  s.SendKeys("M-x");
  EXPECT_TRUE(s.WaitFor("Exit Program?", 5000)) << s.Screen();
  s.SendKeys("y");
  EXPECT_TRUE(s.WaitFor("EXIT=0")) << s.Screen();
}

TEST_F(Reliability, CursorReportsFlowDuringAFloodOfRequests) {
  // 40 KB of requests: far more than RxRing holds, so the received bytes wait in the UART throughout.
  constexpr long kRequests = 10000;
  TmuxSession s(Command(Host("dsr", kRequests)));
  ASSERT_NO_FATAL_FAILURE(Go(s));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const double latency = KeyLatency(s);
  std::printf("typed key reached the host after %.3f s, during the request flood\n", latency);
  EXPECT_GE(latency, 0.0);
  EXPECT_LT(latency, 1.0);
  ASSERT_TRUE(WaitUntil([&] { return !LogLines(log_, "answers").empty(); }, 30000)) << s.Screen();
  std::istringstream answers(LogLines(log_, "answers")[0]);
  long count = 0;
  double seconds = 0;
  answers >> count >> seconds;
  const double rate = seconds > 0 ? count / seconds : 0.0;
  std::printf("%ld cursor reports in the first %.2f s of a flood of %ld requests: %.1f answers per second\n", count,
              seconds, kRequests, rate);
  // Each answer is sent a character every 10 ms: about a dozen a second when nothing holds them up.
  EXPECT_GT(rate, 8.0);
  s.SendKeys("M-x");
  EXPECT_TRUE(s.WaitFor("Exit Program?", 5000)) << s.Screen();
  s.SendKeys("y");
  EXPECT_TRUE(s.WaitFor("EXIT=0", 30000)) << s.Screen();
}

TEST_F(Reliability, APasteToAHostThatStopsReadingIsDroppedAndCommandsAnswer) {
  TmuxSession s(Command(Host("sink", 0)));
  ASSERT_NO_FATAL_FAILURE(Go(s));
  ASSERT_TRUE(s.WaitFor("READY", 15000)) << s.Screen();
  const std::string paste = dir_ + "/paste.txt";
  {
    std::ofstream out(paste);
    for (int i = 0; i < 100 * 1024 / 64; ++i) out << std::string(63, 'a' + i % 26) << '\n';
  }
  const std::string server = s.Name();
  RunCommand("tmux -L " + server + " load-buffer " + paste + " && tmux -L " + server + " paste-buffer -t " + server);
  const auto pasted = Clock::now();
  EXPECT_TRUE(s.WaitFor("The line is not taking data", 30000)) << s.Screen();
  s.SendKeys("M-x");
  const auto asked = Clock::now();
  EXPECT_TRUE(s.WaitFor("Exit Program?", 30000)) << s.Screen();
  const double answered = std::chrono::duration<double>(Clock::now() - asked).count();
  std::printf("the stall was reported %.1f s after the paste; Alt-X answered after %.2f s\n",
              std::chrono::duration<double>(asked - pasted).count(), answered);
  EXPECT_LT(answered, 2.0);
  s.SendKeys("y");
  EXPECT_TRUE(s.WaitFor("EXIT=0", 30000)) << s.Screen();
}

TEST_F(Reliability, AProgramDirectoryDosCannotNameGetsNothingWritten) {
  for (const char* name : {"bad|name", "bad*name", "bad?name", "bad<name", "bad\"name", "bad:name"}) {
    const std::string bad = dir_ + "/" + name;
    std::filesystem::create_directory(bad);
    TmuxSession s("cd " + dir_ + " && TERM=xterm-256color ZXPATH='" + bad + "' " + ZX_BINARY + " --com1=none");
    EXPECT_TRUE(s.WaitFor("is invalid.", 15000)) << name << "\n" << s.Screen();
    EXPECT_TRUE(std::filesystem::is_empty(bad)) << name;
  }
}

}  // namespace
}  // namespace zx::e2e

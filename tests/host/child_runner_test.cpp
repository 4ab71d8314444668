// The host's child runner on its own: a real child, a line device of the test's, the real event loop.
#include "host/child/child_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "pc/clock.h"

namespace zx::host {
namespace {

// A line that answers at once: what the test gives is received, what is sent is kept. The carrier
// drops by itself once the child has sent `dropCarrierAfter`.
class TestLine final : public pc::LineDevice {
 public:
  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines&) override {}
  pc::ModemStatusLines ModemStatus() const override {
    // The whole of what was sent is searched, so the marker is found although it arrives byte by
    // byte, and the carrier stays down afterwards. An empty marker keeps the carrier up.
    const bool dropped = !dropCarrierAfter.empty() && sent.find(dropCarrierAfter) != std::string::npos;
    return {true, true, false, !dropped};
  }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    // What does not fit stays in incoming for the next call.
    const std::size_t n = std::min(into.size(), incoming.size());
    std::copy_n(incoming.begin(), n, into.begin());
    incoming.erase(0, n);
    return n;
  }
  bool CanTransmit() const override { return true; }
  void Transmit(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }

  std::string incoming;
  std::string sent;
  std::string dropCarrierAfter;
};

// Logs the calls in one string, so a test checks their order and number together.
class TestTerminal final : public TerminalHandover {
 public:
  void HandOver() override { calls += "out "; }
  void TakeBack() override { calls += "back "; }
  std::string calls;
};

// Fires every 20 ms of real time, to show the loop is serviced while a child runs.
class Ticker final : public Source {
 public:
  explicit Ticker(const pc::Clock& clock) : clock_(clock), next_(clock.Now()) {}
  // There is no descriptor to watch; this source lives by its deadline alone.
  int Fd() const override { return -1; }
  short Events() const override { return 0; }
  void OnReady(short) override {}
  pc::Micros NextDeadline() const override { return next_; }
  void OnTime(pc::Micros now) override {
    ++ticks;
    // Counted from the present, not from the missed deadline, so a late tick is not followed by a
    // burst.
    next_ = now + 20 * pc::kMillisecond;
  }
  int ticks = 0;

 private:
  const pc::Clock& clock_;
  pc::Micros next_;
};

std::set<std::string> OpenDescriptors() {
  std::set<std::string> fds;
  // The listing includes the descriptor that reads the directory. It takes the lowest free number,
  // so two listings agree when nothing was left open between them.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) fds.insert(e.path().filename());
  return fds;
}

// Direct children of this process, from every thread's list.
std::string Children() {
  std::string all;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// The numbers in what follows `marker` on its line.
std::set<int> NumbersAfter(const std::string& text, const std::string& marker) {
  std::set<int> out;
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return out;
  // The text is cut at END and line breaks count as blanks, so a list with one number on each line
  // is read whole: FDS, 0, 1, 2, END gives {0, 1, 2}. Without the marker the set is empty.
  std::istringstream words(text.substr(at + marker.size(), text.find("END", at) - at - marker.size()));
  for (int n; words >> n;) out.insert(n);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Gives each test its own clock, loop and runner, declared in that order because each is built on
// the one before. The times are shortened so that a hang-up runs its full course in about half a
// second.
class ChildRunnerTest : public ::testing::Test {
 protected:
  ChildRunnerTest() {
    runner_.SetTimes({.hangUpNotice = 100 * pc::kMillisecond, .killGrace = 400 * pc::kMillisecond,
                      .lastOutput = pc::kSecond});
  }
  pc::ChildRequest Shell(const std::string& script) {
    pc::ChildRequest r;
    r.program = "/bin/sh";
    r.argv = {"sh", "-c", script};
    // The request carries its own environment; copying ours gives the shell the same PATH for
    // finding ls, sleep and cat.
    for (char** e = environ; *e != nullptr; ++e) r.environment.emplace_back(*e);
    return r;
  }

  pc::RealClock clock_;
  EventLoop loop_{clock_};
  ChildRunner runner_{loop_};
  TestLine line_;
};

TEST_F(ChildRunnerTest, TheLineIsTheChildsInputAndOutputAndItHasNoOtherDescriptors) {
  struct Case {
    pc::ChildLink link;
    const char* kind;
  } cases[] = {{pc::ChildLink::kSocketPair, "socket"}, {pc::ChildLink::kPty, "pty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Taken before the run, so whatever the runner opens for the link must be closed again for the
    // later comparison to hold.
    const auto before = OpenDescriptors();
    TestLine line;
    line.incoming = "hello from the line\n";
    // The shell reports what kind of input it has, echoes one line and lists its descriptors. $$
    // is the shell's own process, so the descriptor ls opens for reading the directory is not in
    // the list.
    pc::ChildRequest r = Shell(
        "if [ -t 0 ]; then echo pty; else echo socket; fi; read x; echo \"got:$x\"; "
        "echo FDS; ls /proc/$$/fd; echo END; exit 7");
    r.line = &line;
    r.link = c.link;
    const pc::ChildResult result = runner_.Run(r);
    EXPECT_EQ(result.end, pc::ChildResult::End::kExited);
    EXPECT_EQ(result.exitCode, 7);
    // The first line must match exactly, so a pty that turned a newline into carriage return and
    // newline would fail here.
    EXPECT_EQ(line.sent.substr(0, line.sent.find('\n')), c.kind) << line.sent;
    EXPECT_NE(line.sent.find("got:hello from the line\n"), std::string::npos) << line.sent;
    EXPECT_EQ(NumbersAfter(line.sent, "FDS"), (std::set<int>{0, 1, 2})) << line.sent;
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(Children(), "");
  }
}

TEST_F(ChildRunnerTest, TheLoopIsServicedWhileTheChildRuns) {
  Ticker ticker(clock_);
  // Run returns only when the child has ended, so the ticks counted below come from the loop being
  // served inside it. The ticker is a local and is removed before it goes out of scope.
  loop_.Add(&ticker);
  const auto start = std::chrono::steady_clock::now();
  const pc::ChildResult result = runner_.Run(Shell("sleep 0.3"));
  loop_.Remove(&ticker);
  EXPECT_EQ(result.end, pc::ChildResult::End::kExited);
  EXPECT_GE(Seconds(start), 0.3);
  EXPECT_GE(ticker.ticks, 8);  // about 15 in 0.3 s, with room for a loaded machine
}

TEST_F(ChildRunnerTest, ATimeLimitEndsTheChildWithSigterm) {
  // exec puts sleep in the shell's place, so the signal ends the very process whose status is
  // reported.
  pc::ChildRequest r = Shell("exec sleep 30");
  r.timeLimit = 200 * pc::kMillisecond;
  const auto start = std::chrono::steady_clock::now();
  const pc::ChildResult result = runner_.Run(r);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.carrierLost);
  EXPECT_EQ(result.end, pc::ChildResult::End::kSignalled);
  EXPECT_EQ(result.signal, SIGTERM);
  // Far below the 30 s of the sleep, so the limit ended it.
  EXPECT_LT(Seconds(start), 2.0);
}

TEST_F(ChildRunnerTest, AChildIgnoringSigtermAtHangUpIsKilledAfterItsGraceAndNothingIsLeft) {
  const auto fdsBefore = OpenDescriptors();
  line_.dropCarrierAfter = "ready";
  // The trap is set before ready is sent. As that word drops the carrier, the hang-up cannot begin
  // while SIGTERM would still work, and only SIGKILL ends the loop.
  pc::ChildRequest r = Shell("trap '' TERM; echo ready; while :; do sleep 0.05; done");
  r.line = &line_;
  const auto start = std::chrono::steady_clock::now();
  const pc::ChildResult result = runner_.Run(r);
  const double took = Seconds(start);
  EXPECT_TRUE(result.carrierLost);
  EXPECT_EQ(result.end, pc::ChildResult::End::kSignalled);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_GE(took, 0.5);  // the notice (0.1 s) and the grace (0.4 s) were given
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(OpenDescriptors(), fdsBefore);
  EXPECT_EQ(Children(), "");
  errno = 0;
  // ECHILD means there is no child at all, not even an ended one still to be collected. Clearing
  // errno first keeps an older value from passing the check.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ChildRunnerTest, AChildThatEndsOnItsOwnAsTheCarrierDropsFinishedItsRun) {
  // A sender that hangs up after its last file: the receiver sees the end of its input and ends well.
  struct Case {
    // In both scripts cat ends at the end of its input and the shell exits by itself. The exit
    // code decides: 0 counts as a finished run, 1 as a lost carrier.
    const char* script;
    bool carrierLost;
  } cases[] = {{"echo ready; cat >/dev/null; exit 0", false}, {"echo ready; cat >/dev/null; exit 1", true}};
  // The fixture's notice of 0.1 s could bring a signal before a slow shell has exited.
  runner_.SetTimes({.hangUpNotice = 2 * pc::kSecond, .killGrace = 400 * pc::kMillisecond,
                    .lastOutput = pc::kSecond});  // time enough to end before any signal
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TestLine line;
    line.dropCarrierAfter = "ready";
    pc::ChildRequest r = Shell(c.script);
    r.line = &line;
    const pc::ChildResult result = runner_.Run(r);
    EXPECT_EQ(result.end, pc::ChildResult::End::kExited);
    EXPECT_EQ(result.carrierLost, c.carrierLost);
  }
}

TEST_F(ChildRunnerTest, AnInteractiveChildGetsTheTerminalAndGivesItBack) {
  TestTerminal terminal;
  runner_.SetTerminal(&terminal);
  pc::ChildRequest r = Shell("exit 0");
  r.interactive = true;
  runner_.Run(r);
  EXPECT_EQ(terminal.calls, "out back ");
  terminal.calls.clear();
  // Without the terminal the child reads no keys: its input is empty.
  r = Shell("cat; exit 3");
  // The new request is not interactive, so the terminal stays untouched although it is still set.
  // Exit code 3 shows that cat came to its end instead of waiting for keys.
  EXPECT_EQ(runner_.Run(r).exitCode, 3);
  EXPECT_EQ(terminal.calls, "");
  // The runner outlives this local terminal, so the pointer is taken away before it dangles.
  runner_.SetTerminal(nullptr);
}

TEST_F(ChildRunnerTest, AProgramThatCannotStartSaysWhyAndLeavesNothingOpen) {
  TestTerminal terminal;
  runner_.SetTerminal(&terminal);
  const auto before = OpenDescriptors();
  pc::ChildRequest r;
  r.program = "/no/such/program";
  r.argv = {"program"};
  // A line and the terminal are both asked for, so the failed start has a link to close and a
  // terminal to return.
  r.line = &line_;
  r.interactive = true;
  const pc::ChildResult result = runner_.Run(r);
  EXPECT_EQ(result.end, pc::ChildResult::End::kNotStarted);
  // The reason exec failed reaches the caller as an errno value, apart from any exit code.
  EXPECT_EQ(result.startError, ENOENT);
  // The terminal is handed over before the start is known to fail, so it has to come back on this
  // path too.
  EXPECT_EQ(terminal.calls, "out back ");
  EXPECT_EQ(OpenDescriptors(), before);
  runner_.SetTerminal(nullptr);
}

}  // namespace
}  // namespace zx::host

#include "host/line/exec_line.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "host/loop/event_loop.h"
#include "pc/clock.h"

namespace zx::host {
namespace {

constexpr pc::Micros kStep = 50 * pc::kMillisecond;
constexpr pc::Micros kCap = 5 * pc::kSecond;

class ExecLineTest : public ::testing::Test {
 protected:
  // Runs the loop in short bounded waits until `done` holds; false if it never did within `cap`.
  template <class Done>
  bool PumpUntil(Done done, pc::Micros cap = kCap) {
    const pc::Micros giveUp = clock_.Now() + cap;
    while (!done()) {
      if (clock_.Now() >= giveUp) return false;
      loop_.WaitUntil(clock_.Now() + kStep);
    }
    return true;
  }

  // Collects what the line receives for a while, to see nothing extra arrives.
  void CollectFor(ExecLine& line, std::string& into, pc::Micros span) {
    PumpUntil([&] { return Drain(line, into), false; }, span);
  }

  static void Drain(ExecLine& line, std::string& into) {
    std::uint8_t buf[256];
    while (const std::size_t n = line.Receive(buf)) into.append(reinterpret_cast<char*>(buf), n);
  }

  static void SetDtr(ExecLine& line, bool on) { line.SetModemControl({.dtr = on, .rts = on}); }

  static void Send(ExecLine& line, const std::string& text) {
    for (char c : text) {
      ASSERT_TRUE(line.CanTransmit());
      line.Transmit(static_cast<std::uint8_t>(c));
    }
  }

  // Starts a command that first prints its shell's pid, and returns that pid.
  pid_t StartAndReadPid(ExecLine& line) {
    SetDtr(line, true);
    std::string text;
    if (!PumpUntil([&] { return Drain(line, text), text.find('\n') != std::string::npos; })) return -1;
    return static_cast<pid_t>(std::stol(text));
  }

  static bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

  pc::RealClock clock_;
  EventLoop loop_{clock_};
};

TEST_F(ExecLineTest, CarrierFollowsTheProgramAndBytesPassUnchanged) {
  ExecLine line("cat", loop_);
  EXPECT_EQ(line.ModemStatus(), pc::ModemStatusLines{});
  EXPECT_EQ(line.Fd(), -1);

  SetDtr(line, true);
  const pc::ModemStatusLines status = line.ModemStatus();
  EXPECT_TRUE(status.dcd);
  EXPECT_TRUE(status.dsr);
  EXPECT_TRUE(status.cts);
  EXPECT_FALSE(status.ri);
  EXPECT_TRUE(line.LastError().empty());

  Send(line, "hello\r");
  std::string echoed;
  ASSERT_TRUE(PumpUntil([&] { return Drain(line, echoed), echoed.size() >= 6; }));
  // A cooked pty would echo the line itself, or turn the CR into LF.
  CollectFor(line, echoed, 200 * pc::kMillisecond);
  EXPECT_EQ(echoed, "hello\r");
}

TEST_F(ExecLineTest, PtyIs80By24AndAddsNoCarriageReturns) {
  ExecLine line("stty size", loop_);
  SetDtr(line, true);
  std::string text;
  ASSERT_TRUE(PumpUntil([&] { return Drain(line, text), !line.ModemStatus().dcd; }));
  Drain(line, text);
  EXPECT_EQ(text, "24 80\n");
}

// Every byte value, far more than both queues and the pty hold, with the UART taking 16 bytes at a time:
// reading has to stop while the receive queue is full, and nothing may be dropped or reordered.
TEST_F(ExecLineTest, BackpressureKeepsEveryByteInOrder) {
  ExecLine line("cat", loop_);
  SetDtr(line, true);
  // Several times what the receive queue holds, so that it fills even when the test reads quickly.
  constexpr std::size_t kTotal = 4 * ExecLine::kReceiveQueueBytes;
  std::vector<std::uint8_t> sent(kTotal);
  for (std::size_t i = 0; i < kTotal; ++i) sent[i] = static_cast<std::uint8_t>(i ^ (i >> 8) ^ (i >> 16));

  std::vector<std::uint8_t> received;
  std::size_t next = 0;
  bool sawReceiveFull = false;
  bool sawTransmitFull = false;
  unsigned rounds = 0;
  const pc::Micros giveUp = clock_.Now() + 10 * pc::kSecond;
  while (received.size() < kTotal && clock_.Now() < giveUp) {
    while (next < kTotal && line.CanTransmit()) line.Transmit(sent[next++]);
    if (next < kTotal) sawTransmitFull = true;
    loop_.PollReady();
    if (line.ReceiveHeld()) sawReceiveFull = true;
    // Taken as the UARTs take it: a 16550A's FIFO load, then an 8250's single byte.
    std::uint8_t chunk[16];
    const std::size_t n = line.Receive(std::span<std::uint8_t>(chunk, ++rounds % 2 ? 16 : 1));
    received.insert(received.end(), chunk, chunk + n);
    if (n == 0) loop_.WaitUntil(clock_.Now() + kStep);
  }
  ASSERT_EQ(received.size(), kTotal);
  EXPECT_TRUE(received == sent) << "bytes lost, changed or reordered";
  EXPECT_TRUE(sawReceiveFull);
  EXPECT_TRUE(sawTransmitFull);
  EXPECT_TRUE(line.ModemStatus().dcd);
}

struct HangUpCase {
  const char* name;
  const char* command;
};
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class ExecLineHangUpTest : public ExecLineTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(ExecLineHangUpTest, DroppingDtrKillsAndReapsTheProgram) {
  ExecLine line(GetParam().command, loop_);
  const pid_t pid = StartAndReadPid(line);
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(Gone(pid));

  SetDtr(line, false);
  EXPECT_FALSE(line.ModemStatus().dcd);
  EXPECT_EQ(line.Fd(), -1);
  EXPECT_TRUE(PumpUntil([&] { return Gone(pid); })) << "still running or never reaped";
  EXPECT_EQ(line.NextDeadline(), pc::kNever);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ExecLineHangUpTest,
    ::testing::Values(HangUpCase{"LeavesOnHangUp", "echo $$; exec cat"},
                      HangUpCase{"IgnoresHangUp", "trap '' HUP; echo $$; while :; do sleep 0.05; done"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExecLineTest, ProgramThatEndsDropsCarrierAndDtrStartsItAgain) {
  ExecLine line("true", loop_);
  for (int round = 0; round < 2; ++round) {
    SetDtr(line, true);
    EXPECT_TRUE(line.ModemStatus().dcd) << "round " << round;
    EXPECT_TRUE(PumpUntil([&] { return !line.ModemStatus().dcd; })) << "round " << round;
    EXPECT_TRUE(PumpUntil([&] { return line.NextDeadline() == pc::kNever; })) << "never reaped";
    EXPECT_TRUE(line.LastError().empty()) << line.LastError();
    // Carrier stays down while DTR stays up.
    EXPECT_FALSE(line.ModemStatus().dcd);
    SetDtr(line, false);
  }
}

TEST_F(ExecLineTest, MissingProgramIsReportedAndLeavesNoCarrier) {
  ExecLine line("zx-no-such-program --flag", loop_);
  SetDtr(line, true);
  ASSERT_TRUE(PumpUntil([&] { return !line.LastError().empty(); }));
  EXPECT_EQ(line.LastError(), "cannot run zx-no-such-program --flag: command not found");
  EXPECT_FALSE(line.ModemStatus().dcd);
  std::string shown;
  CollectFor(line, shown, 200 * pc::kMillisecond);
  EXPECT_FALSE(line.ModemStatus().dcd);
  EXPECT_TRUE(line.CanTransmit());
}

TEST_F(ExecLineTest, ShellThatCannotBeExecutedIsReported) {
  ExecLine line("cat", loop_, "/nonexistent/sh");
  SetDtr(line, true);
  EXPECT_EQ(line.LastError(), "cannot run cat: No such file or directory");
  EXPECT_EQ(line.ModemStatus(), pc::ModemStatusLines{});
  EXPECT_EQ(line.Fd(), -1);
  EXPECT_EQ(line.NextDeadline(), pc::kNever);
  line.Transmit('x');  // goes nowhere
  std::uint8_t buf[4];
  EXPECT_EQ(line.Receive(buf), 0u);
}

// The program's last output sits in the pty and the ring when it ends: all of it still reaches the UART,
// also what is left after carrier drops.
TEST_F(ExecLineTest, WhatTheProgramWroteBeforeItEndedIsAllDelivered) {
  constexpr int kLines = 150000;  // some 1 MB: the program ends while the ring is full behind it
  std::string want;
  for (int i = 1; i <= kLines; ++i) want += std::to_string(i) + "\n";
  ExecLine line("seq 1 " + std::to_string(kLines), loop_);
  SetDtr(line, true);
  ASSERT_TRUE(PumpUntil([&] { return line.ReceiveHeld(); })) << "the ring never filled";
  std::string received;
  std::size_t afterCarrier = 0;
  unsigned rounds = 0;
  const pc::Micros giveUp = clock_.Now() + 20 * pc::kSecond;
  while (received.size() < want.size() && clock_.Now() < giveUp) {
    loop_.PollReady();
    const bool carrier = line.ModemStatus().dcd;
    std::uint8_t chunk[16];
    const std::size_t n = line.Receive(std::span<std::uint8_t>(chunk, ++rounds % 2 ? 16 : 1));
    received.append(reinterpret_cast<char*>(chunk), n);
    if (!carrier) afterCarrier += n;
    if (n == 0) loop_.WaitUntil(clock_.Now() + kStep);
  }
  CollectFor(line, received, 100 * pc::kMillisecond);
  EXPECT_EQ(received.size(), want.size());
  EXPECT_TRUE(received == want) << "bytes lost, changed or reordered";
  EXPECT_FALSE(line.ModemStatus().dcd);
  EXPECT_GT(afterCarrier, 0u) << "carrier dropped only once all was taken: nothing was left to keep";
}

// Where the reader thread is when its line closes or hands over the master, and what closes it: the
// thread must end each time, without a hang, and only a running program has one.
enum class ReaderState { kIdleInPoll, kHeldOnAFullRing };
enum class Closing { kHangUp, kRestart, kDestroy, kKeepAcrossExec };
const char* const kStateNames[] = {"IdleInPoll", "HeldOnAFullRing"};
const char* const kClosingNames[] = {"HangUp", "Restart", "Destroy", "KeepAcrossExec"};
void PrintTo(ReaderState s, std::ostream* os) { *os << kStateNames[static_cast<int>(s)]; }
void PrintTo(Closing c, std::ostream* os) { *os << kClosingNames[static_cast<int>(c)]; }

class ExecLineReaderTest : public ExecLineTest,
                           public ::testing::WithParamInterface<std::tuple<ReaderState, Closing>> {
 protected:
  static std::size_t Threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  }
  // A thread that was joined may show in /proc for a moment longer.
  static bool ThreadsBecome(std::size_t want) {
    for (int i = 0; i < 2000 && Threads() != want; ++i) ::usleep(1000);
    return Threads() == want;
  }
};

TEST_P(ExecLineReaderTest, EveryCloseOfTheMasterEndsTheReader) {
  const auto [state, closing] = GetParam();
  const std::size_t baseline = Threads();
  auto line = std::make_unique<ExecLine>("echo START; exec cat", loop_);
  SetDtr(*line, true);
  EXPECT_TRUE(ThreadsBecome(baseline + 1));
  std::string text;
  ASSERT_TRUE(PumpUntil([&] { return Drain(*line, text), text == "START\r\n" || text == "START\n"; })) << text;
  if (state == ReaderState::kHeldOnAFullRing) {
    // cat gives back what it is sent, and nothing is taken: the ring, the pty and the send queue fill.
    ASSERT_TRUE(PumpUntil([&] {
      while (line->CanTransmit()) line->Transmit('z');
      return line->ReceiveHeld();
    }));
  } else {
    CollectFor(*line, text, 50 * pc::kMillisecond);  // the reader is back in its poll
  }

  switch (closing) {
    case Closing::kHangUp:
      SetDtr(*line, false);
      EXPECT_EQ(line->Fd(), -1);
      EXPECT_TRUE(ThreadsBecome(baseline));
      break;
    case Closing::kRestart: {
      SetDtr(*line, false);
      SetDtr(*line, true);
      EXPECT_TRUE(ThreadsBecome(baseline + 1));
      std::string again;
      ASSERT_TRUE(PumpUntil([&] { return Drain(*line, again), again.find('\n') != std::string::npos; }));
      EXPECT_EQ(again.substr(0, 5), "START") << "the ring kept the earlier program's bytes";
      break;
    }
    case Closing::kDestroy:
      line.reset();
      EXPECT_TRUE(ThreadsBecome(baseline));
      break;
    case Closing::kKeepAcrossExec: {
      const std::string kept = line->KeepAcrossExec();
      EXPECT_EQ(kept.substr(0, 3), "fd:") << kept;
      // Nothing runs the loop in between: the reader ended before the spec came back.
      EXPECT_TRUE(ThreadsBecome(baseline));
      // The exec did not happen: the line reads again.
      CollectFor(*line, text, 200 * pc::kMillisecond);
      EXPECT_TRUE(ThreadsBecome(baseline + 1));
      std::string echoed;
      ASSERT_TRUE(PumpUntil([&] {
        Drain(*line, echoed);
        return line->CanTransmit();
      }));
      Send(*line, "ping");
      ASSERT_TRUE(PumpUntil([&] { return Drain(*line, echoed), echoed.ends_with("ping"); })) << echoed.size();
      break;
    }
  }
  line.reset();
  EXPECT_TRUE(ThreadsBecome(baseline)) << "a reader thread outlived its line";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<ReaderState, Closing>>& info) {
  return std::string(kStateNames[static_cast<int>(std::get<0>(info.param))]) + "_" +
         kClosingNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(StatesAndClosings, ExecLineReaderTest,
                         ::testing::Combine(::testing::Values(ReaderState::kIdleInPoll, ReaderState::kHeldOnAFullRing),
                                            ::testing::Values(Closing::kHangUp, Closing::kRestart, Closing::kDestroy,
                                                              Closing::kKeepAcrossExec)),
                         CaseName);

TEST_F(ExecLineTest, DestructionKillsAndReapsTheProgram) {
  pid_t pid;
  {
    ExecLine line("trap '' HUP; echo $$; exec cat", loop_);
    pid = StartAndReadPid(line);
    ASSERT_GT(pid, 0);
  }
  EXPECT_TRUE(Gone(pid));
}

}  // namespace
}  // namespace zx::host

// The whole program on the headless front end in virtual time. The program runs on its own thread but
// never at the same time as the test: each time it would wait, control passes back to the test, which
// gives keys and line bytes, reads the screen and the line, and lets virtual time pass.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/scripted_line.h"
#include "host/headless/headless_front_end.h"
#include "host/workstation.h"
#include "pc/clock.h"

namespace zx::testing {

struct HarnessOptions {
  std::vector<std::string> args;           // the program's own arguments ("/C", ...)
  std::string com1 = "scripted";           // "scripted" or a line spec ("exec:cat")
  pc::Uart::Chip chip = pc::Uart::Chip::k16550A;
  std::string programDir;                  // empty: a fresh temporary directory
  bool shippedFiles = true;                // a fresh directory gets the shipped files (ZX.WIN, ...)
  std::optional<std::string> zxpath;       // ZXPATH as the user gave it; unset: the program directory
  pc::DateTime start{2026, 12, 22, 12, 0, 0, 0, 2};
  // The program opens the phone directory at its first key; tests of other things start without it.
  bool directoryAtStart = false;
};

class ProgramHarness {
 public:
  explicit ProgramHarness(HarnessOptions options = {});
  ~ProgramHarness();

  // Starts the program and lets it run for `settle` of virtual time (past its start-up screen).
  void Start(pc::Micros settle = 6 * pc::kSecond);

  // Lets the program run until virtual time has advanced by `d`.
  void RunFor(pc::Micros d);
  // Runs in steps of `step` until `done` holds or `budget` of virtual time has passed; returns done().
  // Real time is given too (up to `realBudgetMs`), for devices that are real programs.
  bool RunUntil(const std::function<bool()>& done, pc::Micros budget = 10 * pc::kSecond,
                pc::Micros step = 10 * pc::kMillisecond, int realBudgetMs = 5000);

  // Keys as typed on the PC keyboard; each is followed by a short run.
  void Type(std::string_view text);
  void Press(const pc::KeyStroke& stroke);
  void PressAlt(char letter);

  // The screen (video memory) as CP437 text, row 1..25.
  std::string Row(int row);
  std::string Screen();
  bool ScreenContains(std::string_view text);
  std::uint16_t Cell(int column, int row);

  ScriptedLine& line() { return line_; }
  pc::Machine& machine() { return workstation_->machine(); }
  host::Workstation& workstation() { return *workstation_; }
  pc::VirtualClock& clock() { return clock_; }
  const std::string& programDir() const { return options_.programDir; }

  bool finished();
  int exitCode();

 private:
  class SteppedHost;

  void ProgramThread();
  // Resumes the program until it waits again (or ends); the grant is how far its wait may go.
  void ResumeOnce(pc::Micros target);

  HarnessOptions options_;
  pc::VirtualClock clock_;
  std::unique_ptr<SteppedHost> host_;
  std::unique_ptr<host::Workstation> workstation_;
  host::HeadlessFrontEnd display_;
  ScriptedLine line_;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool programRunning_ = false;  // the baton: true while the program thread may run
  bool programDone_ = false;
  pc::Micros waitDeadline_ = 0;
  pc::Micros grant_ = 0;
  int exitCode_ = -1;
  std::thread thread_;
  bool ownsProgramDir_ = false;
};

}  // namespace zx::testing

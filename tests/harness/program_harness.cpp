/*
 * Runs the program on a second thread in lockstep with the test, using one mutex, one condition
 * variable and the flag programRunning_ as the baton. The test sets a time grant and passes the
 * baton; the program runs until its next wait, where SteppedHost hands the baton back and blocks.
 * Once resumed, that wait lets the clock go no further than the grant. Start must come before any
 * run or key press, since a resume waits for a program thread to answer.
 */
#include "harness/program_harness.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/program_state.h"
#include "core/startup.h"
#include "host/term/us_keyboard.h"
#include "pc/bios.h"
#include "pc/pc.h"

namespace zx::testing {

// What the machine waits through: the loop for what is ready, then the baton back to the test.
class ProgramHarness::SteppedHost final : public pc::HostEvents {
 public:
  explicit SteppedHost(ProgramHarness& h) : h_(h) {}
  void PollReady() override { h_.workstation_->loop().PollReady(); }
  void WaitUntil(pc::Micros deadline) override {
    // Whatever is ready now is handled before the test gets to look at the state.
    h_.workstation_->loop().PollReady();
    pc::Micros grant;
    {
      std::unique_lock lock(h_.mutex_);
      h_.waitDeadline_ = deadline;
      h_.programRunning_ = false;
      h_.cv_.notify_all();
      // The condition is checked again on each wake-up, so a stray one does not let the program
      // run beside the test.
      h_.cv_.wait(lock, [this] { return h_.programRunning_; });
      grant = h_.grant_;
    }
    // The nearer time wins: with a deadline 50 ms away and a grant of 20 ms, the loop is asked to
    // wait only 20 ms.
    h_.workstation_->loop().WaitUntil(std::min(deadline, grant));
  }

 private:
  ProgramHarness& h_;
};

ProgramHarness::ProgramHarness(HarnessOptions options)
    : options_(std::move(options)), clock_(options_.start) {
  if (options_.programDir.empty()) {
    char pattern[] = "/tmp/zx-harness-XXXXXX";
    // mkdtemp writes the final name into the pattern, which is why that is a local array and not a
    // literal.
    const char* dir = ::mkdtemp(pattern);
    options_.programDir = dir != nullptr ? dir : "/tmp";
    // Only a directory made here is owned; the destructor must not delete /tmp or a directory the
    // test supplied.
    ownsProgramDir_ = dir != nullptr;
    if (ownsProgramDir_ && options_.shippedFiles) {
      // A new program directory: the binary would give it the shipped files on its first run.
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(ZX_SHIPPED_DIR, ec))
        if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), std::filesystem::path(options_.programDir) / entry.path().filename(), ec);
    }
  }
  // The workstation takes the host as a raw pointer, so the host comes first. It keeps just a
  // reference to the harness and looks up workstation_ when it is called.
  host_ = std::make_unique<SteppedHost>(*this);
  workstation_ = std::make_unique<host::Workstation>(clock_, &clock_, host_.get());
  if (options_.com1 == "scripted") {
    workstation_->AttachPort(1, &line_, options_.chip);
  } else {
    std::string error;
    workstation_->AttachPort(1, options_.com1, options_.chip, options_.programDir, error);
  }
  workstation_->machine().SetDisplay(&display_);
}

ProgramHarness::~ProgramHarness() {
  if (thread_.joinable()) {
    // Ask the program to end, and give it the time its shutdown takes.
    for (int i = 0; i < 20 && !finished(); ++i) {
      // Up to 20 rounds of 5 s give the program 100 s of virtual time to end.
      core::quitRequested = true;
      RunFor(5 * pc::kSecond);
    }
    // Joining a thread that still waits for the baton would block forever.
    if (!finished()) std::abort();  // a test left the program where it cannot end
    thread_.join();
  }
  pc::SetCurrentMachine(nullptr);
  // Members die in reverse order, so display_ and line_ would go before the workstation that was
  // given their addresses. Resetting it here ends it while both still exist.
  workstation_.reset();
  if (ownsProgramDir_) {
    std::error_code ec;
    std::filesystem::remove_all(options_.programDir, ec);
  }
}

void ProgramHarness::ProgramThread() {
  pc::SetCurrentMachine(&workstation_->machine());
  std::vector<const char*> argv;
  argv.push_back("zxpulse");
  for (const auto& a : options_.args) argv.push_back(a.c_str());
  // The program name is left out of both the count and the pointer: with the single argument /C
  // the vector holds two entries and the call passes 1.
  const int code = core::ProgramMain(static_cast<int>(argv.size()) - 1, argv.data() + 1);
  std::unique_lock lock(mutex_);
  // The code is stored under the same lock as programDone_, so a test that sees the program
  // finished also reads its exit code.
  exitCode_ = code;
  programDone_ = true;
  programRunning_ = false;
  cv_.notify_all();
}

void ProgramHarness::Start(pc::Micros settle) {
  workstation_->machine().dos().SetEnv("ZXHOME", workstation_->machine().dos().HostToDos(options_.programDir));
  workstation_->machine().dos().SetEnv(
      "ZXPATH", options_.zxpath.value_or(workstation_->machine().dos().HostToDos(options_.programDir)));
  {
    std::unique_lock lock(mutex_);
    // The baton is handed over before the thread exists; otherwise the wait below could take a
    // thread not yet running for one that has reached its first wait. The grant is the present
    // time, so start-up gains no time yet.
    programRunning_ = true;
    grant_ = clock_.Now();
  }
  thread_ = std::thread([this] { ProgramThread(); });
  {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !programRunning_ || programDone_; });
  }
  // The program is at its first wait, inside start-up, past the reset of its state.
  if (!options_.directoryAtStart) core::pendingReopenDirectory = false;
  RunFor(settle);
}

void ProgramHarness::ResumeOnce(pc::Micros target) {
  std::unique_lock lock(mutex_);
  if (programDone_) return;
  grant_ = target;
  programRunning_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return !programRunning_ || programDone_; });
}

void ProgramHarness::RunFor(pc::Micros d) {
  const pc::Micros target = clock_.Now() + d;
  // What the test changed (a key, a byte, a modem line) is seen at once, as a real host's wake-up
  // would make it seen, before any time passes.
  ResumeOnce(clock_.Now());
  // One resume may stop at a nearer deadline, say 10 ms into a 50 ms run, so it is repeated until
  // the target is reached or the program ends.
  do {
    ResumeOnce(target);
  } while (!finished() && clock_.Now() < target);
}

bool ProgramHarness::RunUntil(const std::function<bool()>& done, pc::Micros budget, pc::Micros step,
                              int realBudgetMs) {
  const pc::Micros end = clock_.Now() + budget;
  const auto realEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(realBudgetMs);
  while (!done()) {
    if (finished()) return done();
    // Both budgets must be spent before giving up, so a condition that stays false costs at least
    // realBudgetMs of real time.
    if (clock_.Now() >= end && std::chrono::steady_clock::now() >= realEnd) return false;
    RunFor(step);
    if (clock_.Now() >= end) ::usleep(1000);  // only real time is left to give
  }
  return true;
}

void ProgramHarness::Press(const pc::KeyStroke& stroke) {
  machine().keyboard().Press(stroke);
  RunFor(50 * pc::kMillisecond);
}

void ProgramHarness::Type(std::string_view text) {
  for (char ch : text) {
    // Characters without a keystroke are skipped silently.
    if (auto stroke = host::StrokeForAscii(static_cast<std::uint8_t>(ch))) Press(*stroke);
  }
}

void ProgramHarness::PressAlt(char letter) {
  auto stroke = host::StrokeForAscii(static_cast<std::uint8_t>(letter));
  if (!stroke) return;
  // An upper-case letter brings shift with it; clearing it leaves Alt alone.
  stroke->shift = false;
  stroke->alt = true;
  Press(*stroke);
}

std::uint16_t ProgramHarness::Cell(int column, int row) {
  // Two bytes a cell, 80 cells a row: column 1 of row 2 is at offset 160, column 80 of row 25 at
  // 3998.
  return machine().Peek16(pc::bios::kColourSegment, static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2));
}

std::string ProgramHarness::Row(int row) {
  std::string out;
  for (int c = 1; c <= 80; ++c) out += static_cast<char>(Cell(c, row) & 0xFF);
  return out;
}

std::string ProgramHarness::Screen() {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += Row(r) + "\n";
  return out;
}

// Rows are joined by newlines, so text that wraps onto the next row is not found.
bool ProgramHarness::ScreenContains(std::string_view text) { return Screen().find(text) != std::string::npos; }

bool ProgramHarness::finished() {
  std::unique_lock lock(mutex_);
  return programDone_;
}

int ProgramHarness::exitCode() {
  std::unique_lock lock(mutex_);
  return exitCode_;
}

}  // namespace zx::testing

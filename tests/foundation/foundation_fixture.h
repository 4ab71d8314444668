// A machine in virtual time for the foundation tests, with C: and D: on a scratch directory.
#pragma once

#include <string>

#include "core/sounds.h"
#include "host/loop/event_loop.h"
#include "pc/dos_test_support.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::testing {

class VirtualMachineTest : public ::testing::Test {
 protected:
  explicit VirtualMachineTest(pc::DateTime start = pc::DateTime{2026, 12, 22, 12, 0, 0, 0, 2})
      : clock_(start), loop_(clock_, &clock_), machine_(clock_, loop_) {
    pc::SetCurrentMachine(&machine_);
    core::quiet = true;  // the reporter's bell would add its tone to the timings
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::SetTextWindow(1, 1, 80, 24);
    screen::ClearWindow();
    dir_.MakeDir("c/HOME/User/DL");
    dir_.MakeDir("d/sub");
    machine_.dos().Mount('C', dir_ / "c");
    machine_.dos().Mount('D', dir_ / "d");
  }
  ~VirtualMachineTest() override {
    core::quiet = false;
    pc::SetCurrentMachine(nullptr);
  }

  double Seconds() const { return static_cast<double>(clock_.Now()) / pc::kSecond; }
  // The screen's text, rows joined by newlines, trailing blanks dropped.
  std::string ScreenText() const {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
      std::string line;
      for (int col = 1; col <= 80; ++col) line += static_cast<char>(screen::CellAt(col, row) & 0xFF);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.pop_back();
      out += line + "\n";
    }
    return out;
  }

  ScratchDir dir_;
  pc::VirtualClock clock_;
  host::EventLoop loop_;
  pc::Machine machine_;
};

}  // namespace zx::testing

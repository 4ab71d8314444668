// The screen of a command-line transfer, told on standard error: each row of the status window that
// changes is written as a line, the running counters at most once a second.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "pc/display.h"

namespace zx::app {

class TransferConsole final : public pc::Display {
 public:
  explicit TransferConsole(int fd) : fd_(fd) {}
  void Present(const pc::VideoFrame& frame) override;
  // The rows held back (the last counters), at the end.
  void Flush();

 private:
  int fd_;
  std::array<std::string, 25> shown_{};
  std::array<std::string, 25> latest_{};
  std::chrono::steady_clock::time_point lastCounters_{};
};

}  // namespace zx::app

// The screen of a command-line transfer, told on standard error: each row of the status window that
// changes is written as a line, the running counters at most once a second.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "pc/display.h"

namespace zx::app {

class TransferConsole final : public pc::Display {
 public:
  explicit TransferConsole(int fd) : fd_(fd) {}
  void Present(const pc::VideoFrame& frame) override;
  // The screen as it is and the rows held back (the last counters), at the end.
  void Flush(const pc::VideoFrame& frame);

 private:
  void Read(const pc::VideoFrame& frame, std::chrono::steady_clock::time_point now);
  int fd_;
  std::array<std::string, 25> shown_{};
  std::array<std::string, 25> latest_{};
  std::chrono::steady_clock::time_point lastCounters_{};
  std::chrono::steady_clock::time_point lastRead_{};
  std::vector<std::uint8_t> last_;
};

}  // namespace zx::app

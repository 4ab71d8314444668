// The machine on this host: the event loop, the virtual PC, and the line devices behind its COM ports,
// assembled from the options. The program, the tests and the benchmarks build their PC through this.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/child/child_runner.h"
#include "host/loop/event_loop.h"
#include "pc/machine.h"

namespace zx::host {

class Workstation {
 public:
  static constexpr std::array<std::uint16_t, 4> kComBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr std::array<int, 4> kComIrq = {4, 3, 4, 3};

  // With a virtual clock nothing sleeps: waits advance it. `host` replaces the loop as what the machine
  // waits through (a test harness that hands control back to the test).
  Workstation(pc::Clock& clock, pc::VirtualClock* virtualClock = nullptr, pc::HostEvents* host = nullptr);
  ~Workstation();

  EventLoop& loop() { return loop_; }
  pc::Machine& machine() { return *machine_; }
  pc::Clock& clock() { return clock_; }

  // COM n (1..4) gets a UART with the device of `spec` behind it ("none": no UART at that address).
  // A device that could not be opened becomes nothing attached, and the reason a notice of the machine.
  bool AttachPort(int com, const std::string& spec, pc::Uart::Chip chip, const std::string& programDir,
                  std::string& error);
  // COM n gets a UART with a device owned by the caller.
  void AttachPort(int com, pc::LineDevice* device, pc::Uart::Chip chip);
  pc::LineDevice* line(int com) const { return lines_[com - 1]; }

  // Runs the machine's child programs; the front end that holds the user's terminal is given to it.
  ChildRunner& children() { return children_; }

 private:
  pc::Clock& clock_;
  EventLoop loop_;
  ChildRunner children_{loop_};  // outlives the machine, whose DOS kernel calls it
  std::unique_ptr<pc::Machine> machine_;
  std::array<std::unique_ptr<pc::LineDevice>, 4> owned_;
  std::array<pc::LineDevice*, 4> lines_{};
};

pc::Uart::Chip ParseUartChip(const std::string& name);

}  // namespace zx::host

// The host's side of pc::ChildHost: runs a child while the event loop goes on (the line devices, the
// modem and its telnet session stay serviced), joins the COM port's line to it when asked, hands the
// user's terminal to an interactive child and takes it back. A time limit or the line's carrier
// dropping ends the child: first its input ends, then SIGTERM, then SIGKILL after a grace period.
// Run returns only when the child has been collected and every descriptor made for it is closed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/child/terminal_handover.h"
#include "host/loop/event_loop.h"
#include "pc/child_host.h"

namespace zx::host {

struct ChildRunnerTimes {
  pc::Micros hangUpNotice = 500 * pc::kMillisecond;  // end of input to SIGTERM, after a hang-up
  pc::Micros killGrace = 3 * pc::kSecond;            // SIGTERM to SIGKILL
  pc::Micros lastOutput = 2 * pc::kSecond;           // how long what the child wrote last may take to leave
};

class ChildRunner final : public pc::ChildHost {
 public:
  explicit ChildRunner(EventLoop& loop, ChildRunnerTimes times = {}) : loop_(loop), times_(times) {}

  // The front end that holds the user's terminal; nullptr (headless): nothing to hand over.
  void SetTerminal(TerminalHandover* terminal) { terminal_ = terminal; }
  void SetTimes(const ChildRunnerTimes& times) { times_ = times; }

  pc::ChildResult Run(const pc::ChildRequest& request) override;
  // The terminal is handed over for good, `beforeReplace` adds what the new program needs to take the
  // lines over to its environment, then the exec; a failed exec takes the terminal back.
  int Replace(const pc::ChildRequest& request) override;
  void SetBeforeReplace(std::function<void(std::vector<std::string>&)> before) { beforeReplace_ = std::move(before); }

 private:
  EventLoop& loop_;
  ChildRunnerTimes times_;
  TerminalHandover* terminal_ = nullptr;
  std::function<void(std::vector<std::string>&)> beforeReplace_;
};

}  // namespace zx::host

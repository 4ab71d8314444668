// The one poll() loop of the program. Everything the host waits on (terminal input, sockets, ptys,
// serial ports, device timers) is a Source; the virtual PC reaches the loop through pc::HostEvents.
#pragma once

#include <poll.h>

#include <vector>

#include "pc/clock.h"
#include "pc/host_events.h"

namespace zx::host {

class Source {
 public:
  virtual ~Source() = default;
  // The descriptor to watch and for what (POLLIN, POLLOUT); -1 or 0 events to watch nothing now.
  virtual int Fd() const = 0;
  virtual short Events() const = 0;
  virtual void OnReady(short revents) = 0;
  // When the source next needs to run without any descriptor event (a guard time, a dial time-out).
  virtual pc::Micros NextDeadline() const { return pc::kNever; }
  virtual void OnTime(pc::Micros /*now*/) {}
};

class EventLoop final : public pc::HostEvents {
 public:
  // With a virtual clock the loop never sleeps: waiting advances the clock to the deadline.
  EventLoop(pc::Clock& clock, pc::VirtualClock* virtualClock = nullptr)
      : clock_(clock), virtualClock_(virtualClock) {}

  void Add(Source* source);
  void Remove(Source* source);

  void PollReady() override { RunOnce(0); }
  void WaitUntil(pc::Micros deadline) override;
  // Services what becomes ready within `realTime` of real time, or until a source's deadline, and
  // returns. Real also on a virtual clock (whose time then stands still): a child process lives in
  // real time.
  void WaitFor(pc::Micros realTime);

  pc::Clock& clock() { return clock_; }
  // Wake-ups that blocked in poll(), for the idle benchmark and tests.
  long blockingWaits() const { return blockingWaits_; }

 private:
  // Polls with the given time-out (kNever: no time-out); returns true when any source was serviced.
  bool RunOnce(pc::Micros timeout);
  pc::Micros EarliestDeadline() const;
  void RunTimers();

  pc::Clock& clock_;
  pc::VirtualClock* virtualClock_;
  std::vector<Source*> sources_;
  std::vector<pollfd> fds_;
  std::vector<Source*> polled_;
  long blockingWaits_ = 0;
};

}  // namespace zx::host

// The virtual PC's view of the host event loop: service what is ready, or wait for it.
#pragma once

#include "pc/clock.h"

namespace zx::pc {

class HostEvents {
 public:
  virtual ~HostEvents() = default;
  // Services every host source that is ready now; never blocks.
  virtual void PollReady() = 0;
  // Blocks until `deadline`, or earlier when a host source becomes ready (a byte, a key, a modem-line
  // change, a timer of a device). In virtual time the clock is advanced instead of sleeping.
  virtual void WaitUntil(Micros deadline) = 0;
};

}  // namespace zx::pc

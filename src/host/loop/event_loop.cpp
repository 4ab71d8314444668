/*
 * Waits on the registered sources and runs them. RunOnce collects the descriptors that want
 * events, sleeps in ppoll, passes results to OnReady, then gives sources whose deadline has passed
 * their OnTime. WaitFor and WaitUntil choose the time-out, shortening it to the earliest deadline
 * where one applies. Sources are held as plain pointers and are not owned, so each must be removed
 * before it is destroyed.
 */
#include "host/loop/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace zx::host {

void EventLoop::Add(Source* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void EventLoop::Remove(Source* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  // The slot is nulled, not erased, because polled_ runs parallel to fds_ by index; an OnReady
  // handler may remove a source while RunOnce is still walking both.
  std::replace(polled_.begin(), polled_.end(), source, static_cast<Source*>(nullptr));
}

pc::Micros EventLoop::EarliestDeadline() const {
  pc::Micros earliest = pc::kNever;
  for (const Source* s : sources_) earliest = std::min(earliest, s->NextDeadline());
  return earliest;
}

void EventLoop::RunTimers() {
  const pc::Micros now = clock_.Now();
  // A source may remove others while it runs; walk a copy.
  std::vector<Source*> due;
  for (Source* s : sources_)
    if (s->NextDeadline() <= now) due.push_back(s);
  // A source removed by an earlier OnTime in this pass is no longer found in sources_, so its
  // possibly dangling pointer is never followed.
  for (Source* s : due)
    if (std::find(sources_.begin(), sources_.end(), s) != sources_.end()) s->OnTime(now);
}

bool EventLoop::RunOnce(pc::Micros timeout) {
  fds_.clear();
  polled_.clear();
  for (Source* s : sources_) {
    const int fd = s->Fd();
    const short events = s->Events();
    if (fd < 0 || events == 0) continue;
    fds_.push_back(pollfd{fd, events, 0});
    polled_.push_back(s);
  }
  if (timeout != 0) ++blockingWaits_;
  // To the microsecond: a delay of two units is two milliseconds, not three.
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout / pc::kSecond);
  ts.tv_nsec = static_cast<long>(timeout % pc::kSecond) * 1000;
  int n = ::ppoll(fds_.data(), fds_.size(), timeout == pc::kNever ? nullptr : &ts, nullptr);
  if (n < 0 && errno != EINTR) n = 0;
  bool serviced = false;
  for (std::size_t i = 0; n > 0 && i < fds_.size(); ++i) {
    if (fds_[i].revents == 0 || polled_[i] == nullptr) continue;
    polled_[i]->OnReady(fds_[i].revents);
    serviced = true;
  }
  RunTimers();
  return serviced;
}

void EventLoop::WaitFor(pc::Micros realTime) {
  pc::Micros wait = std::max<pc::Micros>(0, realTime);
  if (virtualClock_ == nullptr) {
    const pc::Micros due = EarliestDeadline();
    if (due != pc::kNever) wait = std::min(wait, std::max<pc::Micros>(0, due - clock_.Now()));
  }
  RunOnce(wait);
}

void EventLoop::WaitUntil(pc::Micros deadline) {
  const pc::Micros wake = std::min(deadline, EarliestDeadline());
  if (virtualClock_ != nullptr) {
    // Nothing sleeps in virtual time: what is ready is serviced, then the clock jumps to the deadline.
    RunOnce(0);
    if (wake != pc::kNever) virtualClock_->AdvanceTo(wake);
    // RunOnce ran the timers at the old time; deadlines reached by the jump need this second pass.
    RunTimers();
    return;
  }
  RunOnce(wake == pc::kNever ? pc::kNever : std::max<pc::Micros>(0, wake - clock_.Now()));
}

}  // namespace zx::host

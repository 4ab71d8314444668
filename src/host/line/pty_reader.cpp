#include "host/line/pty_reader.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zx::host {
namespace {

void Signal(int eventFd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}

void Drain(int eventFd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(eventFd, &count, sizeof count);
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PtyReader::PtyReader(std::size_t capacity)
    : buffer_(std::max(capacity, kReadRoom)), resumeRoom_(std::max(kReadRoom, std::min(kResumeRoom, buffer_.size() / 2))) {}

PtyReader::~PtyReader() { Stop(); }

bool PtyReader::Start(int fd) {
  Stop();
  control_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (control_ < 0 || wake_ < 0) {
    const int error = errno;
    CloseIfOpen(control_);
    CloseIfOpen(wake_);
    errno = error;
    return false;
  }
  fd_ = fd;
  // The thread takes no signals: a handler that counts on interrupting the loop's poll must run on the
  // loop thread.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  int error = 0;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (error != 0) {
    CloseIfOpen(control_);
    CloseIfOpen(wake_);
    fd_ = -1;
    errno = error;
    return false;
  }
  // A wake-up the eventfds of an earlier run held went with them; the commit that follows will not send
  // another while the ring is not empty.
  if (filled_.load() != 0) Signal(wake_);
  return true;
}

void PtyReader::Stop() {
  if (!thread_.joinable()) return;
  stop_.store(true);
  Signal(control_);
  thread_.join();
  CloseIfOpen(control_);
  CloseIfOpen(wake_);
  fd_ = -1;
  stop_.store(false);
  ended_.store(false);
  waiting_.store(false);
}

bool PtyReader::TakeWake() {
  if (wake_ < 0) return false;
  Drain(wake_);
  return ended_.load(std::memory_order_acquire);
}

void PtyReader::Clear() {
  head_ = tail_ = ready_ = taken_ = 0;
  filled_.store(0);
  waiting_.store(false);
}

// Why the loop thread cannot sleep on bytes nobody comes back for: the reader writes `wake_` when its
// commit finds `filled_` at 0, and the consumer gives back all it took whenever its view of the ring runs
// empty (Pop), so `filled_` is 0 exactly when the consumer has seen the ring empty, and the commit after
// that wakes the loop (then the machine polls its host and every UART asks its line again). A Pop that
// leaves bytes in the ring has just handed the UART bytes, or the UART had no room and did not ask; the
// UART asks again once the program has read its FIFO (Uart::ServiceAt, TakeFromLine). The RMWs on
// `filled_` are one total order, so a commit and an emptying Pop cannot pass each other unseen: either the
// consumer's fetch_sub sees the commit's bytes, or the commit sees 0.
// Room works the same way the other way round: the reader sets `waiting_` and then looks at `filled_`
// again; the consumer changes `filled_` and then looks at `waiting_` (all sequentially consistent), so at
// least one of them sees the other. The consumer signals only with ResumeRoom() free, at most once per
// wait.
std::size_t PtyReader::PopAndSync(std::span<std::uint8_t> into) {
  if (ready_ < into.size() || taken_ >= kReadRoom) Sync();
  const std::size_t n = std::min(ready_, into.size());
  if (n == 0) return 0;
  const std::size_t first = std::min(n, buffer_.size() - head_);
  std::memcpy(into.data(), buffer_.data() + head_, first);
  if (first < n) std::memcpy(into.data() + first, buffer_.data(), n - first);
  head_ += n;
  if (head_ >= buffer_.size()) head_ -= buffer_.size();
  ready_ -= n;
  taken_ += n;
  if (ready_ == 0) Sync();  // see Sync: an empty view is always a published one
  return n;
}

void PtyReader::Sync() {
  if (taken_ == 0) {
    ready_ = filled_.load(std::memory_order_acquire);
  } else {
    ready_ = filled_.fetch_sub(taken_) - taken_;
    taken_ = 0;
  }
  if (buffer_.size() - ready_ >= resumeRoom_ && waiting_.load() && waiting_.exchange(false)) Signal(control_);
}

void PtyReader::Run() {
  pollfd fds[2] = {{control_, POLLIN, 0}, {fd_, POLLIN, 0}};
  for (;;) {
    bool room = Room() >= kReadRoom;
    if (!room) {
      waiting_.store(true);
      room = buffer_.size() - filled_.load() >= kReadRoom;
      if (room) waiting_.store(false);
    }
    // No time-out: an idle program costs no wake-up at all.
    if (::poll(fds, room ? 2 : 1, -1) < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (fds[0].revents != 0) {
      Drain(control_);
      if (stop_.load()) return;
    }
    if (room && fds[1].revents != 0 && !ReadSome()) break;
  }
  ended_.store(true, std::memory_order_release);
  Signal(wake_);
}

bool PtyReader::ReadSome() {
  // Both free pieces of the ring in one read.
  const std::size_t room = Room();
  const std::size_t first = std::min(room, buffer_.size() - tail_);
  iovec pieces[2] = {{buffer_.data() + tail_, first}, {buffer_.data(), room - first}};
  const ssize_t n = ::readv(fd_, pieces, room > first ? 2 : 1);
  if (n > 0) {
    tail_ += static_cast<std::size_t>(n);
    if (tail_ >= buffer_.size()) tail_ -= buffer_.size();
    if (filled_.fetch_add(static_cast<std::size_t>(n)) == 0) Signal(wake_);
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  return false;  // end of file, or EIO once the last holder of the slave side closed it
}

}  // namespace zx::host

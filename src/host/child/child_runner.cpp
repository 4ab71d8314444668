#include "host/child/child_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/child/child_process.h"
#include "host/child/line_bridge.h"
#include "host/term/key_decoder.h"

namespace zx::host {
namespace {

// The child lives in real time, also when the machine runs on a virtual clock.
pc::Micros RealNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr pc::Micros kLongestWait = 250 * pc::kMillisecond;

// Watches the child's pidfd: readable once it has exited.
class ExitWatch final : public Source {
 public:
  explicit ExitWatch(int fd) : fd_(fd) {}
  int Fd() const override { return exited_ ? -1 : fd_; }
  short Events() const override { return POLLIN; }
  void OnReady(short) override { exited_ = true; }
  bool exited() const { return exited_; }

 private:
  int fd_;
  bool exited_ = false;
};

// The user's terminal while a child shows on it without reading it: keys are read here, one at a time
// and unechoed, and only Esc means anything.
class EscapeWatch final : public Source {
 public:
  explicit EscapeWatch(int tty) : tty_(tty) {
    if (::tcgetattr(tty_, &saved_) != 0) {
      tty_ = -1;
      return;
    }
    termios keys = saved_;
    // No signals from the keyboard either: Ctrl-C would reach us, not the child. TOSTOP off, since the
    // child writes to the terminal from a background group.
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN | TOSTOP));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    ::tcsetattr(tty_, TCSANOW, &keys);
  }
  ~EscapeWatch() override {
    if (tty_ >= 0) ::tcsetattr(tty_, TCSANOW, &saved_);
  }
  EscapeWatch(const EscapeWatch&) = delete;
  EscapeWatch& operator=(const EscapeWatch&) = delete;

  int Fd() const override { return tty_; }
  short Events() const override { return POLLIN; }
  void OnReady(short revents) override {
    std::uint8_t buffer[256];
    // One read after poll said readable: the descriptor stays blocking, it is the front end's too.
    const ssize_t got = (revents & POLLIN) != 0 ? ::read(tty_, buffer, sizeof buffer) : 0;
    if (got <= 0) {
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) tty_ = -1;
      return;
    }
    std::vector<DecodedKey> keys;
    decoder_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), keys);
    Look(keys);
    quietFrom_ = RealNow();
  }
  // A lone ESC is the Esc key once nothing has followed it for a while.
  pc::Micros FlushAt() const { return decoder_.Pending() ? quietFrom_ + KeyDecoder::kEscTimeout : pc::kNever; }
  void Flush() {
    std::vector<DecodedKey> keys;
    decoder_.Flush(keys);
    Look(keys);
  }
  bool pressed() const { return pressed_; }

 private:
  void Look(const std::vector<DecodedKey>& keys) {
    for (const DecodedKey& k : keys)
      if (k.kind == DecodedKey::Kind::kStroke && k.stroke.scanCode == pc::scan::kEsc && !k.stroke.alt) pressed_ = true;
  }

  int tty_;
  termios saved_{};
  KeyDecoder decoder_;
  pc::Micros quietFrom_ = 0;
  bool pressed_ = false;
};

// Our end and the child's end of the link to the line; -1 where there is none.
struct Link {
  int ours = -1;
  int theirs = -1;
  std::string ptySlave;
  int error = 0;
};

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

Link MakeSocketPair() {
  Link link;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    link.error = errno;
    return link;
  }
  link.ours = fds[0];
  link.theirs = fds[1];
  SetNonBlocking(link.ours);
  return link;
}

// A raw pty: bytes pass unchanged, as on a cable.
Link MakePty() {
  Link link;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    link.error = errno;
    if (master >= 0) ::close(master);
    return link;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    link.error = errno;
    ::close(master);
    return link;
  }
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  // Kept open until the child has it, so the master sees no hang-up before the child starts.
  link.theirs = slave;
  link.ours = master;
  link.ptySlave = name;
  SetNonBlocking(master);
  return link;
}

// Our terminal, if we hold its foreground: an interactive child gets it.
int ForegroundTerminal() {
  if (!::isatty(STDIN_FILENO)) return -1;
  return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? STDIN_FILENO : -1;
}

void TakeForegroundBack(int tty) {
  // From a background group this would stop us with SIGTTOU.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  ::tcsetpgrp(tty, ::getpgrp());
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

pc::ChildResult ChildRunner::Run(const pc::ChildRequest& request) {
  pc::ChildResult result;
  Link link;
  if (request.line != nullptr) {
    link = request.link == pc::ChildLink::kPty ? MakePty() : MakeSocketPair();
    if (link.error != 0) {
      result.startError = link.error;
      return result;
    }
  }
  std::unique_ptr<LineBridge> bridge;
  if (request.line != nullptr) bridge = std::make_unique<LineBridge>(*request.line, link.ours);

  const bool handOver = request.interactive && terminal_ != nullptr;
  const int tty = request.interactive ? ForegroundTerminal() : -1;
  // Watching for Esc, we keep the terminal's foreground: the keys are read here, not by the child.
  const bool watchKeys = request.endOnEscape && request.interactive;
  if (handOver) terminal_->HandOver();
  std::optional<EscapeWatch> escape;
  if (watchKeys && tty >= 0) escape.emplace(tty);

  ChildStdio stdio;
  if (request.line != nullptr && request.link == pc::ChildLink::kSocketPair) stdio.lineFd = link.theirs;
  stdio.ptySlave = request.line != nullptr ? link.ptySlave : "";
  stdio.inheritInput = request.interactive && !watchKeys;
  stdio.foregroundTty = watchKeys ? -1 : tty;
  ChildProcess child;
  const int startError = child.Start(request, stdio);
  if (link.theirs >= 0) ::close(link.theirs);
  if (startError != 0) {
    escape.reset();
    if (tty >= 0) TakeForegroundBack(tty);
    if (handOver) terminal_->TakeBack();
    result.startError = startError;
    return result;
  }

  ExitWatch exitWatch(child.exitFd());
  loop_.Add(&exitWatch);
  if (bridge) loop_.Add(bridge.get());
  if (escape) loop_.Add(&*escape);

  const pc::Micros started = RealNow();
  const pc::Micros limitAt = request.timeLimit > 0 ? started + request.timeLimit : pc::kNever;
  const bool watchCarrier = request.line != nullptr && request.line->ModemStatus().dcd;
  pc::Micros termAt = pc::kNever, killAt = pc::kNever;
  bool ending = false, signalled = false;
  auto beginEnd = [&](pc::Micros now, pc::Micros notice) {
    ending = true;
    if (bridge) bridge->EndInput();
    termAt = now + notice;
  };
  while (!exitWatch.exited()) {
    if (bridge) bridge->Pump();
    const pc::Micros now = RealNow();
    if (!ending && watchCarrier && !request.line->ModemStatus().dcd) {
      result.carrierLost = true;
      beginEnd(now, times_.hangUpNotice);
    }
    if (!ending && now >= limitAt) {
      result.timedOut = true;
      beginEnd(now, 0);
    }
    if (escape && now >= escape->FlushAt()) escape->Flush();
    if (!ending && escape && escape->pressed()) {
      result.cancelled = true;
      beginEnd(now, 0);
    }
    if (now >= termAt) {
      signalled = true;
      child.Signal(SIGTERM);
      child.Signal(SIGCONT);  // a child stopped (by SIGTTOU, say) takes the SIGTERM too
      termAt = pc::kNever;
      killAt = now + times_.killGrace;
    }
    if (now >= killAt) {
      child.Signal(SIGKILL);
      killAt = pc::kNever;
    }
    const pc::Micros flushAt = escape ? escape->FlushAt() : pc::kNever;
    const pc::Micros next = std::min({limitAt, termAt, killAt, flushAt, now + kLongestWait});
    loop_.WaitFor(std::max<pc::Micros>(0, next - now));
  }
  child.TryCollect(result);
  // A program that finished its work on its own as the call dropped (a sender that hangs up after its
  // last file) ran to its end: only one we had to stop was ended by the carrier loss.
  if (result.carrierLost && !signalled && result.end == pc::ChildResult::End::kExited && result.exitCode == 0)
    result.carrierLost = false;
  loop_.Remove(&exitWatch);
  if (escape) {
    loop_.Remove(&*escape);
    escape.reset();
  }

  if (bridge) {
    // What the child wrote just before it ended (a protocol's last acknowledgement) still goes out.
    const pc::Micros giveUp = RealNow() + times_.lastOutput;
    bridge->CollectLastOutput();
    while (bridge->HoldsForLine() && RealNow() < giveUp) {
      loop_.WaitFor(10 * pc::kMillisecond);
      bridge->Pump();
    }
    loop_.Remove(bridge.get());
    bridge.reset();
  }
  if (tty >= 0) TakeForegroundBack(tty);
  if (handOver) terminal_->TakeBack();
  return result;
}

int ChildRunner::Replace(const pc::ChildRequest& request) {
  pc::ChildRequest replacing = request;
  if (beforeReplace_) beforeReplace_(replacing.environment);
  if (terminal_ != nullptr) terminal_->HandOver();
  const int error = ExecInPlace(replacing);
  if (terminal_ != nullptr) terminal_->TakeBack();
  // Still here: the kept lines are ours alone again, not handed to the next child.
  for (const std::string& v : replacing.environment) {
    const std::size_t at = v.find("=fd:");
    if (!v.starts_with("ZX_COM") || at == std::string::npos) continue;
    const int fd = std::atoi(v.c_str() + at + 4);
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  return error;
}

}  // namespace zx::host

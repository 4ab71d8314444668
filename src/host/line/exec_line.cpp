#include "host/line/exec_line.h"

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace zx::host {
namespace {

constexpr pc::Micros kKillGrace = pc::kSecond;            // SIGHUP, then SIGKILL this much later
constexpr pc::Micros kNotFoundWindow = pc::kSecond;       // an exit 127 this early is a start failure
constexpr pc::Micros kFirstReapDelay = 10 * pc::kMillisecond;
constexpr pc::Micros kLongestReapDelay = 500 * pc::kMillisecond;
constexpr int kShellNotFound = 127;

// How long the real process has lived is real time, also when the machine runs on a virtual clock.
pc::Micros RealNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Spawned {
  int master = -1;
  pid_t pid = -1;
  int error = 0;  // errno of what failed; 0 when the program runs
};

void CloseIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The shell may have inherited ignored or blocked signals from us; the program gets the defaults.
void ResetSignalsInChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
    sigaction(sig, &dfl, nullptr);
}

// Opens a raw 80x24 pty and runs `shell -c command` on it as the leader of a new session. The master is
// non-blocking. A failed exec is reported back through a close-on-exec pipe, so the parent learns errno.
Spawned SpawnOnPty(const std::string& shell, const std::string& command) {
  Spawned result;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return {.error = errno};
  char slaveName[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
    result.error = errno;
    ::close(master);
    return result;
  }
  int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    result.error = errno;
    ::close(master);
    return result;
  }
  // Raw before the child exists, so not even the first byte is echoed or translated.
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  winsize size{};
  size.ws_row = ExecLine::kRows;
  size.ws_col = ExecLine::kColumns;
  ::ioctl(slave, TIOCSWINSZ, &size);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

  int execError[2];
  if (::pipe2(execError, O_CLOEXEC) != 0) {
    result.error = errno;
    ::close(slave);
    ::close(master);
    return result;
  }
  // Everything the child needs is built before fork(): it may only make async-signal-safe calls.
  const char* argv[] = {shell.c_str(), "-c", command.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ResetSignalsInChild();
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    if (slave > STDERR_FILENO)
      ::close(slave);
    else
      ::fcntl(slave, F_SETFD, 0);
    ::close(master);
    // Our other descriptors (sockets, the terminal, other ptys) are none of the program's business.
    ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(argv[0], const_cast<char* const*>(argv));
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(execError[1], &error, sizeof error);
    ::_exit(kShellNotFound);
  }
  result.error = pid < 0 ? errno : 0;
  ::close(slave);
  ::close(execError[1]);
  if (pid > 0) {
    int error = 0;
    ssize_t n;
    do n = ::read(execError[0], &error, sizeof error);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof error)) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      result.error = error;
    }
  }
  ::close(execError[0]);
  if (result.error != 0) {
    ::close(master);
    return result;
  }
  result.master = master;
  result.pid = pid;
  return result;
}

void SignalGroup(pid_t leader, int sig) {
  // The program may have left the group the shell started in; then at least the leader hears it.
  if (::kill(-leader, sig) != 0) ::kill(leader, sig);
}

}  // namespace

ExecLine::ExecLine(std::string command, EventLoop& loop, std::string shell)
    : command_(std::move(command)), shell_(std::move(shell)), loop_(loop) {
  loop_.Add(this);
  loop_.Add(&readerWake_);
}

ExecLine::~ExecLine() {
  // Whoever listened for failures may be gone already; a late one is of no use to anybody now.
  errorSink_ = nullptr;
  loop_.Remove(&readerWake_);
  loop_.Remove(this);
  CloseMaster();
  if (child_ <= 0) return;
  SignalGroup(child_, SIGHUP);
  const pc::Micros giveUp = RealNow() + kKillGrace;
  while (!TryReap() && RealNow() < giveUp) {
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (child_ > 0) KillAndReapNow();
}

void ExecLine::SetModemControl(const pc::ModemControlLines& lines) {
  if (lines.dtr == dtr_) return;
  dtr_ = lines.dtr;
  const bool adopted = std::exchange(adopted_, false);
  if (dtr_ && adopted && carrier_) return;
  if (dtr_)
    Start();
  else
    HangUp();
}

pc::ModemStatusLines ExecLine::ModemStatus() const {
  pc::ModemStatusLines status;
  status.dcd = status.dsr = status.cts = carrier_;
  return status;
}

std::size_t ExecLine::Receive(std::span<std::uint8_t> into) { return reader_.Pop(into); }

std::string ExecLine::KeepAcrossExec() {
  if (master_ < 0 || child_ <= 0 || !carrier_) return {};
  // What the program writes from now on is for the next run; so that its reader is the only one, ours
  // ends here. Should the exec fail, the loop runs again and OnTime starts reading once more.
  reader_.Stop();
  resumeAt_ = loop_.clock().Now();
  for (int tries = 0; tries < 10 && master_ >= 0 && !tx_.Empty(); ++tries) {
    WriteToProgram();
    pollfd p{master_, POLLOUT, 0};
    if (master_ >= 0 && !tx_.Empty()) ::poll(&p, 1, 100);
  }
  if (master_ < 0) return {};
  ::fcntl(master_, F_SETFD, 0);
  return "fd:" + std::to_string(master_) + ":exec:" + std::to_string(child_) + ":" + command_;
}

void ExecLine::Adopt(int master, pid_t child) {
  CloseMaster();
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  child_ = child;
  carrier_ = true;
  adopted_ = true;
  startedAt_ = RealNow();
  StartReading();
}

bool ExecLine::CanTransmit() const {
  // Without a program the byte goes nowhere, as on a port with nothing attached.
  return !carrier_ || !tx_.Full();
}

void ExecLine::Transmit(std::uint8_t byte) {
  if (!carrier_ || hungUp_) return;
  if (tx_.Empty()) {
    ssize_t n;
    do n = ::write(master_, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1) return;
    // Anything but a full pty shows up as a hang-up at the next poll; keep the byte until then.
  }
  tx_.Push(byte);
}

short ExecLine::Events() const {
  // The reader thread reads; the loop watches the master only to write.
  if (master_ < 0 || hungUp_ || tx_.Empty()) return 0;
  return POLLOUT;
}

void ExecLine::OnReady(short revents) {
  if (master_ < 0) return;
  if (revents & POLLNVAL) {
    ProgramGone();
    return;
  }
  if (revents & (POLLHUP | POLLERR)) {
    // Nobody will read what we still hold; the reader reads out what the program wrote before it went.
    hungUp_ = true;
    tx_.Clear();
  }
  if ((revents & POLLOUT) && !hungUp_) WriteToProgram();
}

void ExecLine::ReaderWake::OnReady(short) {
  if (!owner_.reader_.Running()) return;  // stopped since the poll
  // Bytes need nothing more here: the machine's host poll has the UARTs ask their lines.
  if (owner_.reader_.TakeWake()) owner_.ProgramGone();
}

void ExecLine::StartReading() {
  if (reader_.Start(master_)) return;
  Fail(std::string("cannot read from it: ") + std::strerror(errno));
  HangUp();
}

void ExecLine::WriteToProgram() {
  while (!tx_.Empty()) {
    const std::span<const std::uint8_t> chunk = tx_.ReadableChunk();
    const ssize_t n = ::write(master_, chunk.data(), chunk.size());
    if (n > 0) {
      tx_.Drop(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    hungUp_ = true;
    tx_.Clear();
    return;
  }
}

void ExecLine::Start() {
  if (child_ > 0) KillAndReapNow();  // the one hung up before is still dying
  CloseMaster();
  reader_.Clear();
  tx_.Clear();
  lastError_.clear();
  const Spawned spawned = SpawnOnPty(shell_, command_);
  if (spawned.error != 0) {
    Fail(std::strerror(spawned.error));
    return;
  }
  master_ = spawned.master;
  child_ = spawned.pid;
  startedAt_ = RealNow();
  carrier_ = true;
  StartReading();
}

void ExecLine::HangUp() {
  carrier_ = false;
  tx_.Clear();
  CloseMaster();
  if (child_ <= 0) return;
  SignalGroup(child_, SIGHUP);
  if (TryReap()) return;
  const pc::Micros now = loop_.clock().Now();
  killAt_ = now + kKillGrace;
  reapDelay_ = kFirstReapDelay;
  ScheduleReap(now);
}

void ExecLine::ProgramGone() {
  CloseMaster();
  carrier_ = false;
  tx_.Clear();
  if (child_ <= 0 || TryReap()) return;
  // The pty closes a moment before the exit status is there; a program that merely closed its terminal
  // keeps running until DTR drops.
  reapDelay_ = kFirstReapDelay;
  ScheduleReap(loop_.clock().Now());
}

void ExecLine::CloseMaster() {
  reader_.Stop();  // no thread outlives the descriptor it reads
  CloseIfOpen(master_);
  hungUp_ = false;
  resumeAt_ = pc::kNever;
}

bool ExecLine::TryReap() {
  if (child_ <= 0) return true;
  int status = 0;
  pid_t r;
  do r = ::waitpid(child_, &status, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  // r < 0 (ECHILD) means someone else collected it; nothing is left to wait for either way.
  const bool notFound = r == child_ && WIFEXITED(status) && WEXITSTATUS(status) == kShellNotFound &&
                        RealNow() - startedAt_ < kNotFoundWindow;
  child_ = -1;
  killAt_ = reapAt_ = pc::kNever;
  if (notFound) Fail("command not found");
  return true;
}

void ExecLine::ScheduleReap(pc::Micros now) {
  reapAt_ = now + reapDelay_;
  reapDelay_ = std::min(reapDelay_ * 2, kLongestReapDelay);
}

void ExecLine::KillAndReapNow() {
  SignalGroup(child_, SIGKILL);
  while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  killAt_ = reapAt_ = pc::kNever;
}

void ExecLine::Fail(const std::string& why) {
  lastError_ = "cannot run " + command_ + ": " + why;
  if (errorSink_) errorSink_(lastError_);
  carrier_ = false;
}

pc::Micros ExecLine::NextDeadline() const {
  if (child_ <= 0) return resumeAt_;
  return std::min({killAt_, reapAt_, resumeAt_});
}

void ExecLine::OnTime(pc::Micros now) {
  if (resumeAt_ <= now) {
    resumeAt_ = pc::kNever;
    if (master_ >= 0 && !reader_.Running()) StartReading();
  }
  if (child_ <= 0) return;
  if (now >= killAt_) {
    SignalGroup(child_, SIGKILL);
    killAt_ = pc::kNever;
    reapDelay_ = kFirstReapDelay;
  }
  if (!TryReap()) ScheduleReap(now);
}

}  // namespace zx::host

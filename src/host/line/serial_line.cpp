/*
 * Connects a tty to the event loop through two byte queues. OnReady fills rx_ and empties tx_ as
 * poll reports the descriptor ready, while Receive and Transmit work on the queues and touch the
 * port directly when that saves a wait. Modem lines are cached in status_, refreshed by OnTime or
 * by a watcher thread that only signals an eventfd, so the loop thread alone reads them. Once
 * gone_ is set it stays set: Fd turns to -1, Events to 0, and no more bytes are read or written.
 */
#include "host/line/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zx::host {
namespace {

struct Speed {
  std::uint32_t bps;
  speed_t code;
};
constexpr Speed kSpeeds[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                             {150, B150},     {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};

// The nearest rate the host knows; a divisor gives odd rates (7200, 14400) that ports cannot all do.
speed_t SpeedCode(std::uint32_t bps) {
  // The strict comparison keeps the earlier, slower entry on a tie: 7200 is 2400 away from both
  // 4800 and 9600, and 4800 wins.
  speed_t best = B9600;
  std::uint32_t bestDistance = UINT32_MAX;
  for (const Speed& s : kSpeeds) {
    const std::uint32_t d = bps > s.bps ? bps - s.bps : s.bps - bps;
    if (d < bestDistance) {
      bestDistance = d;
      best = s.code;
    }
  }
  return best;
}

std::string OpenFailure(const std::string& device, int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "serial port " + device + " does not exist";
    case EACCES:
    case EPERM:
      return "no permission to open serial port " + device + " (is the user in the dialout group?)";
    case EBUSY:
      return "serial port " + device + " is in use by another program";
    default:
      return "cannot open serial port " + device + ": " + std::strerror(error);
  }
}

constexpr int kModemLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
// Sent to the watcher thread to end its wait: the handler does nothing, the ioctl returns EINTR.
constexpr int kWakeSignal = SIGURG;

// The handler is installed once for the whole process. SIGURG is ignored by default, and an
// ignored signal would not interrupt the ioctl.
void InstallWakeHandler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait must end
    return sigaction(kWakeSignal, &sa, nullptr) == 0;
  }();
  (void)installed;
}

}  // namespace

SerialLine::StatusWatcher::StatusWatcher(SerialLine& owner, int fd) : owner_(owner), fd_(fd) {
  event_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without an eventfd no thread starts, Started() is false, and Open leaves the line on polling.
  if (event_ < 0) return;
  InstallWakeHandler();
  thread_ = std::thread([this] { Run(); });
}

SerialLine::StatusWatcher::~StatusWatcher() {
  if (thread_.joinable()) {
    stop_ = true;
    // Repeated: the signal may land just before the thread enters the wait.
    while (!finished_.load() && ::pthread_kill(thread_.native_handle(), kWakeSignal) == 0) {
      const timespec pause{0, 1'000'000};
      ::nanosleep(&pause, nullptr);
    }
    // Joined before event_ closes, since the thread may still be writing to it.
    thread_.join();
  }
  if (event_ >= 0) ::close(event_);
}

void SerialLine::StatusWatcher::Run() {
  const std::uint64_t one = 1;
  while (!stop_.load()) {
    if (::ioctl(fd_, TIOCMIWAIT, kModemLines) == 0) {
      [[maybe_unused]] const ssize_t n = ::write(event_, &one, sizeof one);
      continue;
    }
    // A wake signal lands here and goes back to the loop condition, where stop_ ends the thread.
    if (errno == EINTR) continue;
    // Set before the write, so OnReady finds the flag when the eventfd wakes it.
    refused_ = true;  // not this driver's (or the port went away): the loop falls back on polling
    [[maybe_unused]] const ssize_t n = ::write(event_, &one, sizeof one);
    break;
  }
  finished_ = true;
}

void SerialLine::StatusWatcher::OnReady(short) {
  std::uint64_t count = 0;
  // The counter is cleared before the lines are read; a change after that makes the eventfd
  // readable again instead of being lost.
  [[maybe_unused]] const ssize_t n = ::read(event_, &count, sizeof count);
  if (refused_.load()) {
    owner_.WatcherRefused();  // destroys this watcher
    return;
  }
  owner_.ReadStatus();
}

std::unique_ptr<SerialLine> SerialLine::Open(EventLoop& loop, const std::string& device, std::string* error,
                                             SerialOptions options) {
  auto fail = [&](const std::string& message) -> std::unique_ptr<SerialLine> {
    if (error) *error = message;
    return nullptr;
  };
  // Checked first, so a missing device is reported before a lock is tried.
  if (::access(device.c_str(), F_OK) != 0) return fail(OpenFailure(device, errno));
  UucpLock lock;
  // Only a lock held by someone stops the opening; with any other result the port is still tried.
  if (lock.Acquire(device, options.lockDirs) == UucpLock::Result::kHeld) {
    if (lock.holder() == ::getpid()) return fail("serial port " + device + " is already open in this program");
    return fail("serial port " + device + " is in use by process " + std::to_string(lock.holder()) +
                " (lock file " + lock.path() + ")");
  }
  // O_NONBLOCK keeps the open from waiting for carrier and later reads and writes from stalling
  // the loop; O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(OpenFailure(device, errno));
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    ::close(fd);
    return fail(device + " is not a serial port");
  }
  if (::ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
    ::close(fd);
    return fail(OpenFailure(device, EBUSY));
  }
  ::cfmakeraw(&tio);
  // CLOCAL makes the tty ignore carrier loss, which the program sees through DCD instead. HUPCL is
  // off so that closing does not drop DTR, and CRTSCTS is off because RTS belongs to
  // SetModemControl.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(HUPCL | CRTSCTS);
  // XON and XOFF must reach the program as ordinary bytes.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // With both at 0 a read that finds nothing returns 0, which ReadSome takes as idle, not as end
  // of file.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);
  // From here the SerialLine owns fd and closes it in its destructor, so no later step closes it
  // by hand.
  auto line = std::unique_ptr<SerialLine>(new SerialLine(loop, fd, std::move(options)));
  line->lock_ = std::move(lock);
  line->ReadStatus();
  // ReadStatus has just settled whether the port has modem lines. If it has but no watcher starts,
  // nextPoll_ stays 0 and the first OnTime is due at once.
  if (line->statusLinesWork_ && line->options_.waitForChanges) {
    auto watcher = std::make_unique<StatusWatcher>(*line, fd);
    if (watcher->Started()) {
      loop.Add(watcher.get());
      line->watcher_ = std::move(watcher);
      line->nextPoll_ = pc::kNever;
    }
  }
  if (!line->statusLinesWork_) line->nextPoll_ = pc::kNever;  // nothing to read again
  return line;
}

SerialLine::SerialLine(EventLoop& loop, int fd, SerialOptions options)
    : loop_(loop), fd_(fd), options_(std::move(options)) {
  loop_.Add(this);
}

SerialLine::~SerialLine() {
  if (watcher_) loop_.Remove(watcher_.get());
  watcher_.reset();  // its thread ends before the descriptor it waits on closes
  loop_.Remove(this);
  ::close(fd_);
}

// Runs on the loop thread, from inside the watcher's own OnReady. A deadline of now restarts
// polling through OnTime.
void SerialLine::WatcherRefused() {
  loop_.Remove(watcher_.get());
  watcher_.reset();
  if (statusLinesWork_) nextPoll_ = loop_.clock().Now();
}

void SerialLine::SetLineSettings(const pc::LineSettings& s) {
  if (settingsApplied_ && s == settings_) return;
  // BREAK is not part of termios and has its own ioctl, sent on the first call and then only when
  // it changes.
  const bool breakChanged = !settingsApplied_ || s.breakOn != settings_.breakOn;
  settings_ = s;
  settingsApplied_ = true;
  termios tio{};
  if (::tcgetattr(fd_, &tio) == 0) {
    ToTermios(s, tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  if (breakChanged) ::ioctl(fd_, s.breakOn ? TIOCSBRK : TIOCCBRK);
}

void SerialLine::SetModemControl(const pc::ModemControlLines& lines) {
  // TIOCMBIS and TIOCMBIC change only the bits in their mask, so setting one line leaves the other
  // alone.
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ::ioctl(fd_, lines.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
  ::ioctl(fd_, lines.rts ? TIOCMBIS : TIOCMBIC, &rts);
}

// A failed TIOCMGET is remembered in statusLinesWork_ and not tried again; from then on carrier
// simply mirrors gone_.
void SerialLine::ReadStatus() {
  int bits = 0;
  if (statusLinesWork_ && ::ioctl(fd_, TIOCMGET, &bits) == 0) {
    status_ = {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
               (bits & TIOCM_CD) != 0};
    return;
  }
  // A port without modem lines (a pty, some USB adapters): a three-wire cable that is always ready.
  statusLinesWork_ = false;
  status_ = {true, true, false, !gone_};
}

short SerialLine::Events() const {
  if (gone_) return 0;
  short events = 0;
  // A full rx_ must not ask for POLLIN, and an empty tx_ must not ask for POLLOUT: poll would
  // return at once, over and over.
  if (!rx_.Full()) events |= POLLIN;
  if (!tx_.Empty()) events |= POLLOUT;
  return events;
}

void SerialLine::ReadSome() {
  while (!gone_ && !rx_.Full()) {
    const std::span<std::uint8_t> room = rx_.WritableChunk();
    const ssize_t n = ::read(fd_, room.data(), room.size());
    if (n > 0) {
      rx_.Commit(static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < room.size()) return;  // all there was; a tty's EAGAIN costs a wait
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n == 0) return;  // nothing now (VMIN 0)
    gone_ = true;        // EIO: the device went away (unplugged, pty closed)
    ReadStatus();
  }
}

void SerialLine::WriteSome() {
  while (!gone_ && !tx_.Empty()) {
    const auto front = tx_.ReadableChunk();
    const ssize_t n = ::write(fd_, front.data(), front.size());
    if (n > 0) {
      // A short write drops only what the port took. On EAGAIN the rest stays queued, and Events
      // asks for POLLOUT.
      tx_.Drop(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    gone_ = true;
    ReadStatus();
  }
}

void SerialLine::OnReady(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    const std::size_t before = rx_.Size();
    // Read before the hang-up is judged, so that the last bytes are still delivered.
    ReadSome();
    // Hang-up with nothing to read: stop polling instead of waking for it forever.
    if ((revents & (POLLHUP | POLLERR)) && rx_.Size() == before && !(revents & POLLIN)) {
      gone_ = true;
      ReadStatus();
    }
  }
  if (revents & POLLOUT) WriteSome();
}

void SerialLine::OnTime(pc::Micros now) {
  ReadStatus();
  // Lines that cannot be read (a pty) or that a watcher follows need no polling.
  nextPoll_ = statusLinesWork_ && !watcher_ ? now + options_.statusPoll : pc::kNever;
}

std::size_t SerialLine::Receive(std::span<std::uint8_t> into) {
  std::size_t n = rx_.Pop(into);
  if (n < into.size()) {
    // Looks at the port itself when the queue falls short, so the caller need not wait for the
    // next poll.
    ReadSome();
    n += rx_.Pop(into.subspan(n));
  }
  return n;
}

void SerialLine::Transmit(std::uint8_t byte) {
  tx_.Push(byte);
  // Fewer than 64 queued bytes wait for POLLOUT, so a stream goes out in batches, not with one
  // write per byte.
  if (tx_.Size() >= 64) WriteSome();
}

// Changes only its own fields. SetLineSettings passes in the port's current state, so the raw mode
// chosen by Open survives; a rate of 0 leaves the speed as it was.
void ToTermios(const pc::LineSettings& s, termios& tio) {
  if (s.bitsPerSecond != 0) {
    ::cfsetispeed(&tio, SpeedCode(s.bitsPerSecond));
    ::cfsetospeed(&tio, SpeedCode(s.bitsPerSecond));
  }
  // Cleared first, or going from even parity to none would leave PARENB set.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  tio.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
  switch (s.parity) {
    case pc::Parity::kNone:
      break;
    case pc::Parity::kOdd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case pc::Parity::kEven:
      tio.c_cflag |= PARENB;
      break;
    case pc::Parity::kMark:
      // With CMSPAR the parity bit is constant: 1 with PARODD (mark), 0 without it (space).
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case pc::Parity::kSpace:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (s.stopBits >= 2) tio.c_cflag |= CSTOPB;
}

std::unique_ptr<pc::LineDevice> MakeSerialLine(EventLoop& loop, const std::string& spec, std::string* error) {
  std::string device = spec;
  if (device.starts_with("serial:")) device = device.substr(7);
  SerialOptions options;
  if (device.ends_with(",direct")) {
    device.resize(device.size() - 7);
    options.direct = true;
  }
  // Tested after both ends are cut off, so "serial:,direct" is refused too, while
  // "serial:/dev/ttyS0,direct" leaves "/dev/ttyS0".
  if (device.empty()) {
    if (error) *error = "serial: needs a device, as in serial:/dev/ttyS0";
    return nullptr;
  }
  return SerialLine::Open(loop, device, error, std::move(options));
}

}  // namespace zx::host

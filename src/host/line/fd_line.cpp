/*
 * Passes bytes between a UART and two non-blocking descriptors through two bounded queues. The
 * loop polls the Side objects, which work out from the queues and flags what to wait for and call
 * ReadInput or WriteOutput when it comes. Receive, Transmit and TransmitBytes call those two
 * directly as well, to save a poll round. Once set, inputEnded_ and outputFailed_ stay set, and
 * the modem status follows from them.
 */
#include "host/line/fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zx::host {

class FdLine::Side final : public Source {
 public:
  Side(FdLine& line, int fd, bool input, bool output) : line_(line), fd_(fd), input_(input), output_(output) {}
  int Fd() const override { return fd_; }
  short Events() const override {
    short e = 0;
    // A full queue drops POLLIN, so a descriptor with bytes waiting does not wake the loop over
    // and over; the bytes stay in the kernel until Receive makes room.
    if (input_ && line_.dtr_ && !line_.inputEnded_ && !line_.rx_.Full()) e |= POLLIN;
    if (output_ && !line_.outputFailed_ && !line_.tx_.Empty()) e |= POLLOUT;
    return e;
  }
  void OnReady(short revents) override {
    if (output_ && (revents & (POLLOUT | POLLERR))) line_.WriteOutput();
    // POLLHUP leads to a read too: bytes may still lie before the end, and only read() returning 0
    // marks it.
    if (input_ && line_.dtr_ && (revents & (POLLIN | POLLHUP | POLLERR))) line_.ReadInput();
  }

 private:
  FdLine& line_;
  int fd_;
  bool input_, output_;
};

namespace {
void NonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}
}  // namespace

FdLine::FdLine(int inFd, int outFd, EventLoop& loop) : in_(inFd), out_(outFd), loop_(loop) {
  NonBlocking(in_);
  NonBlocking(out_);
  // One descriptor for both directions gets a single source, and outSide_ stays null, which the
  // destructor checks.
  if (in_ == out_) {
    inSide_ = std::make_unique<Side>(*this, in_, true, true);
  } else {
    inSide_ = std::make_unique<Side>(*this, in_, true, false);
    outSide_ = std::make_unique<Side>(*this, out_, false, true);
    loop_.Add(outSide_.get());
  }
  loop_.Add(inSide_.get());
}

FdLine::~FdLine() {
  // What is still queued goes out before the descriptors are left to the process.
  for (int tries = 0; tries < 200 && !tx_.Empty() && !outputFailed_; ++tries) {
    // 200 rounds of at most 10 ms: a far side that takes nothing holds up the destructor for about
    // two seconds.
    pollfd p{out_, POLLOUT, 0};
    ::poll(&p, 1, 10);
    WriteOutput();
  }
  loop_.Remove(inSide_.get());
  if (outSide_) loop_.Remove(outSide_.get());
}

void FdLine::SetModemControl(const pc::ModemControlLines& lines) { dtr_ = lines.dtr; }

pc::ModemStatusLines FdLine::ModemStatus() const {
  pc::ModemStatusLines s;
  const bool up = !(inputEnded_ && rx_.Empty()) && !outputFailed_;
  s.dcd = s.dsr = s.cts = up;
  return s;
}

std::size_t FdLine::Receive(std::span<std::uint8_t> into) {
  const bool wasFull = rx_.Full();
  const std::size_t n = rx_.Pop(into);
  // While the queue was full POLLIN was off, so refill at once instead of waiting for the next
  // poll.
  if (wasFull && n > 0 && dtr_ && !inputEnded_) ReadInput();
  return n;
}

bool FdLine::CanTransmit() const { return outputFailed_ || !tx_.Full(); }

void FdLine::Transmit(std::uint8_t byte) {
  if (outputFailed_) return;
  tx_.Push(byte);
  if (tx_.Size() >= kWriteAt) WriteOutput();
}

std::size_t FdLine::TransmitBytes(std::span<const std::uint8_t> bytes) {
  // A lone byte that leaves the queue below kWriteAt is only queued: at 510 held it makes 511 and
  // waits, at 511 the loop below brings it to 512 and writes.
  if (bytes.size() == 1 && !outputFailed_ && tx_.Size() + 1 < kWriteAt) return tx_.Push(bytes[0]) ? 1 : 0;
  std::size_t n = 0;
  while (!outputFailed_ && n < bytes.size()) {
    n += tx_.Push(bytes.subspan(n));
    if (tx_.Size() < kWriteAt) return n;
    const std::size_t before = tx_.Size();
    WriteOutput();
    if (tx_.Size() == before) return n;  // the descriptor takes nothing now: the rest waits
  }
  return bytes.size();  // a failed output takes everything and sends nothing
}

void FdLine::ReadInput() {
  while (!inputEnded_) {
    const std::span<std::uint8_t> room = rx_.WritableChunk();
    if (room.empty()) return;
    const ssize_t n = ::read(in_, room.data(), room.size());
    if (n > 0) {
      rx_.Commit(static_cast<std::size_t>(n));
      // Less than asked: the descriptor is empty for now, and another read would only say EAGAIN.
      // Its end, if that comes next, shows at the next poll.
      if (static_cast<std::size_t>(n) < room.size()) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of input (0) and any other read error both end the input for good.
    inputEnded_ = true;
  }
}

void FdLine::WriteOutput() {
  while (!tx_.Empty() && !outputFailed_) {
    const std::span<const std::uint8_t> chunk = tx_.ReadableChunk();
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a fatal SIGPIPE; pipes and
    // terminals answer ENOTSOCK and get a plain write.
    ssize_t n = ::send(out_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(out_, chunk.data(), chunk.size());
    if (n > 0) {
      tx_.Drop(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    outputFailed_ = true;
    // Emptying the queue also changes its size, so TransmitBytes does not take the failure for a
    // busy descriptor.
    tx_.Clear();
  }
}

std::unique_ptr<pc::LineDevice> MakeFdLine(EventLoop& loop, const std::string& spec, std::string* error) {
  char* end = nullptr;
  const long in = std::strtol(spec.c_str(), &end, 10);
  long out = in;
  if (end != spec.c_str() && *end == ',') {
    const char* rest = end + 1;
    out = std::strtol(rest, &end, 10);
    // "0,1" gives in 0 and out 1, "5" gives 5 for both; "0," has no digits after the comma, and
    // the null end marks it as bad.
    if (end == rest) end = nullptr;
  }
  if (end == nullptr || end == spec.c_str() || *end != '\0' || in < 0 || out < 0 || ::fcntl(static_cast<int>(in), F_GETFL) < 0 ||
      ::fcntl(static_cast<int>(out), F_GETFL) < 0) {
    if (error) *error = "fd: needs IN,OUT open descriptors, not \"" + spec + "\"";
    return nullptr;
  }
  return std::make_unique<FdLine>(static_cast<int>(in), static_cast<int>(out), loop);
}

}  // namespace zx::host

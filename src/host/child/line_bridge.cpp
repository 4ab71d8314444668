#include "host/child/line_bridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zx::host {

LineBridge::LineBridge(pc::LineDevice& line, int fd) : line_(line), fd_(fd) {}

LineBridge::~LineBridge() {
  if (fd_ >= 0) ::close(fd_);
}

short LineBridge::Events() const {
  short events = 0;
  if (!childOutputEnded_ && !toLine_.Full()) events |= POLLIN;
  if (!childInputGone_ && !toChild_.Empty()) events |= POLLOUT;
  return events;
}

void LineBridge::OnReady(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) ReadFromChild();
  if (revents & (POLLOUT | POLLERR)) WriteToChild();
  Pump();
}

void LineBridge::Pump() {
  // Until neither side moves: the line's Receive and Transmit can each free room for the other.
  for (;;) {
    const std::size_t before = bytesToChild_ + bytesToLine_;
    FeedLine();
    FillFromLine();
    WriteToChild();
    if (bytesToChild_ + bytesToLine_ == before) return;
  }
}

void LineBridge::FeedLine() {
  while (!toLine_.Empty() && line_.CanTransmit()) {
    const auto chunk = toLine_.ReadableChunk();
    std::size_t sent = 0;
    while (sent < chunk.size() && line_.CanTransmit()) line_.Transmit(chunk[sent++]);
    toLine_.Drop(sent);
    bytesToLine_ += sent;
  }
}

void LineBridge::FillFromLine() {
  if (childInputGone_ || endInput_) return;
  while (!toChild_.Full()) {
    const auto room = toChild_.WritableChunk();
    const std::size_t got = line_.Receive(room);
    if (got == 0) return;
    toChild_.Commit(got);
  }
}

void LineBridge::ReadFromChild() {
  while (!childOutputEnded_ && !toLine_.Full()) {
    const auto room = toLine_.WritableChunk();
    const ssize_t n = ::read(fd_, room.data(), room.size());
    if (n > 0) {
      toLine_.Commit(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    childOutputEnded_ = true;  // end of file, or EIO once the pty's slave side is closed
  }
}

void LineBridge::WriteToChild() {
  while (!childInputGone_ && !toChild_.Empty()) {
    const auto chunk = toChild_.ReadableChunk();
    ssize_t n = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, chunk.data(), chunk.size());
    if (n > 0) {
      toChild_.Drop(static_cast<std::size_t>(n));
      bytesToChild_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    childInputGone_ = true;  // the child closed its input: nobody will read what is held
    toChild_.Clear();
  }
  ShutInputIfDone();
}

void LineBridge::EndInput() {
  Pump();
  endInput_ = true;
  ShutInputIfDone();
}

void LineBridge::ShutInputIfDone() {
  if (!endInput_ || childInputGone_ || !toChild_.Empty()) return;
  // A pty cannot be half closed; its child learns of the end through its own signals.
  ::shutdown(fd_, SHUT_WR);
  childInputGone_ = true;
}

void LineBridge::CollectLastOutput() {
  endInput_ = true;  // what the line receives from now on is the program's again
  ReadFromChild();
  FeedLine();
}

}  // namespace zx::host

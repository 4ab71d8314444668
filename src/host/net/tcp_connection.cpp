/*
 * Drives one non-blocking socket through a state machine: Open starts the look-up, ConnectNext
 * tries the addresses in turn, and OnReady advances whichever step the state names. Once the
 * connection is open, ReadSome and WriteNow move bytes between the socket and the two queues. The
 * descriptor and the events to poll depend on the state, so the owner has to ask for both again
 * after each step. When the peer closes, unread inbound bytes stay until Close.
 */
#include "host/net/tcp_connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zx::host::net {
namespace {

ConnectFailure FailureOf(int error) {
  switch (error) {
    case ECONNREFUSED:
      return ConnectFailure::kRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
      return ConnectFailure::kUnreachable;
    case ETIMEDOUT:
      return ConnectFailure::kTimedOut;
    default:
      return ConnectFailure::kOther;
  }
}

}  // namespace

void TcpConnection::Open(const std::string& host, std::uint16_t port) {
  Close();
  failure_ = lastError_ = ConnectFailure::kNone;
  state_ = State::kResolving;
  resolver_.Start(host, port);
  // A numeric host is already resolved when Start returns and leaves no descriptor to poll, so its
  // outcome is handled here; a name is picked up in OnReady.
  if (resolver_.state() == Resolver::State::kDone) {
    nextAddress_ = 0;
    ConnectNext();
  } else if (resolver_.state() == Resolver::State::kFailed) {
    Fail(ConnectFailure::kUnknownHost);
  }
}

void TcpConnection::Adopt(int fd) {
  Close();
  failure_ = lastError_ = ConnectFailure::kNone;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  fd_ = fd;
  state_ = State::kOpen;
}

int TcpConnection::KeepAcrossExec() {
  if (state_ != State::kOpen) return -1;
  // Ten rounds of a 100 ms poll bound the wait to about a second. If WriteNow finds the peer gone
  // it also empties outbound_, so poll is not reached with descriptor -1.
  for (int tries = 0; tries < 10 && state_ == State::kOpen && !outbound_.Empty(); ++tries) {
    WriteNow();
    pollfd p{fd_, POLLOUT, 0};
    if (!outbound_.Empty()) ::poll(&p, 1, 100);
  }
  if (state_ != State::kOpen) return -1;
  ::fcntl(fd_, F_SETFD, 0);
  return fd_;
}

void TcpConnection::Close() {
  resolver_.Cancel();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  inbound_.Clear();
  outbound_.Clear();
  state_ = State::kIdle;
}

// Unlike Close, this leaves the queues alone and records the reason for failure().
void TcpConnection::Fail(ConnectFailure failure) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  resolver_.Cancel();
  failure_ = failure;
  state_ = State::kFailed;
}

void TcpConnection::ConnectNext() {
  // After a failed attempt the old socket is still held here. nextAddress_ already points past its
  // address, so the loop goes on with the following one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const auto& addresses = resolver_.addresses();
  while (nextAddress_ < addresses.size()) {
    const SocketAddress& a = addresses[nextAddress_++];
    const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError_ = FailureOf(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) {
      fd_ = fd;
      state_ = State::kOpen;
      return;
    }
    // The result arrives later as writability, and OnReady then reads it from SO_ERROR.
    if (errno == EINPROGRESS) {
      fd_ = fd;
      state_ = State::kConnecting;
      return;
    }
    lastError_ = FailureOf(errno);
    ::close(fd);
  }
  Fail(lastError_ == ConnectFailure::kNone ? ConnectFailure::kOther : lastError_);
}

int TcpConnection::Fd() const {
  if (state_ == State::kResolving) return resolver_.Fd();
  return fd_;
}

short TcpConnection::Events() const {
  switch (state_) {
    case State::kResolving:
      return POLLIN;
    case State::kConnecting:
      return POLLOUT;
    case State::kOpen: {
      short events = 0;
      // With a full queue, unread bytes stay in the kernel and TCP flow control slows the sender.
      if (!inbound_.Full()) events |= POLLIN;
      if (!outbound_.Empty()) events |= POLLOUT;
      return events;
    }
    default:
      return 0;
  }
}

void TcpConnection::PeerGone() {
  // The socket is kept until Close so that the owner can still drain `inbound`.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  outbound_.Clear();
  state_ = State::kClosed;
}

void TcpConnection::ReadSome() {
  while (state_ == State::kOpen && !inbound_.Full()) {
    const std::span<std::uint8_t> room = inbound_.WritableChunk();
    const ssize_t n = ::recv(fd_, room.data(), room.size(), 0);
    if (n > 0) {
      inbound_.Commit(static_cast<std::size_t>(n));
      // A short read means the socket is drained for now, which spares a recv that would most
      // likely give EAGAIN. A filled chunk goes round again.
      if (static_cast<std::size_t>(n) < room.size()) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    PeerGone();  // orderly close (0) or a reset
  }
}

void TcpConnection::WriteNow() {
  while (state_ == State::kOpen && !outbound_.Empty()) {
    const auto front = outbound_.ReadableChunk();
    // MSG_NOSIGNAL makes a write to a closed connection return EPIPE instead of raising SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(fd_, front.data(), front.size(), MSG_NOSIGNAL);
    if (n > 0) {
      outbound_.Drop(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    PeerGone();
  }
}

void TcpConnection::OnReady(short revents) {
  switch (state_) {
    case State::kResolving:
      resolver_.Collect();
      if (resolver_.state() == Resolver::State::kDone) {
        nextAddress_ = 0;
        ConnectNext();
      } else if (resolver_.state() == Resolver::State::kFailed) {
        Fail(ConnectFailure::kUnknownHost);
      }
      return;
    case State::kConnecting: {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error == 0) {
        state_ = State::kOpen;
        // Sends what the owner queued while the connection was still being made.
        WriteNow();
      } else {
        lastError_ = FailureOf(error);
        ConnectNext();
      }
      return;
    }
    case State::kOpen:
      if (revents & (POLLIN | POLLHUP | POLLERR)) ReadSome();
      // ReadSome may just have closed the socket, so the state is checked again.
      if (state_ == State::kOpen && (revents & POLLOUT)) WriteNow();
      return;
    default:
      return;
  }
}

}  // namespace zx::host::net

// One outgoing TCP connection that never blocks: look-up, connect, then bytes through two queues.
// The owner is the event-loop Source; it hands on Fd/Events/OnReady and drains `inbound`, fills
// `outbound`. Reading stops while `inbound` is full (`inboundLimit` bytes), so nothing is ever dropped;
// the owner keeps what it puts into `outbound` within `outboundCapacity`.
#pragma once

#include <cstdint>
#include <string>

#include "host/common/byte_queue.h"
#include "host/net/resolver.h"

namespace zx::host::net {

enum class ConnectFailure { kNone, kUnknownHost, kRefused, kUnreachable, kTimedOut, kOther };

class TcpConnection {
 public:
  enum class State { kIdle, kResolving, kConnecting, kOpen, kClosed, kFailed };

  static constexpr std::size_t kDefaultOutbound = 128 * 1024;

  explicit TcpConnection(std::size_t inboundLimit = 8192, std::size_t outboundCapacity = kDefaultOutbound)
      : inbound_(inboundLimit), outbound_(outboundCapacity) {}
  ~TcpConnection() { Close(); }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  void Open(const std::string& host, std::uint16_t port);
  // Takes over a connected socket (one a program left open across an exec); state becomes kOpen.
  void Adopt(int fd);
  // Readies the socket to outlive an exec: what waits to go is written (for a second at most) and the
  // descriptor loses close-on-exec. Its number, or -1 when the connection is not open.
  int KeepAcrossExec();
  // Drops the connection and every buffered byte; state becomes kIdle.
  void Close();

  int Fd() const;
  short Events() const;
  void OnReady(short revents);
  // Writes what the socket takes now, without waiting for the loop.
  void WriteNow();

  State state() const { return state_; }
  ConnectFailure failure() const { return failure_; }
  bool open() const { return state_ == State::kOpen; }
  // kOpen or kClosed: the connection came up (kClosed when the peer has gone since).
  bool connected() const { return state_ == State::kOpen || state_ == State::kClosed; }

  ByteQueue& inbound() { return inbound_; }
  ByteQueue& outbound() { return outbound_; }
  const ByteQueue& inbound() const { return inbound_; }
  const ByteQueue& outbound() const { return outbound_; }
  std::size_t inboundLimit() const { return inbound_.Capacity(); }

 private:
  void ConnectNext();
  void Fail(ConnectFailure failure);
  void ReadSome();
  void PeerGone();

  State state_ = State::kIdle;
  ConnectFailure failure_ = ConnectFailure::kNone;
  Resolver resolver_;
  std::size_t nextAddress_ = 0;
  ConnectFailure lastError_ = ConnectFailure::kNone;
  int fd_ = -1;
  ByteQueue inbound_;
  ByteQueue outbound_;
};

}  // namespace zx::host::net

/*
 * Moves bytes between a TCP connection and a line device, through a telnet codec when one is
 * wanted. Received bytes wait in the connection's inbound queue until there is room in `data_`,
 * which Receive empties; sent bytes and telnet answers share the outbound queue. The codec exists
 * only from the moment the connection is up until Close, and `started_` makes sure that it is set
 * up once per connection. Open and Adopt both close the previous connection first.
 */
#include "host/net/net_session.h"

#include <poll.h>

#include <algorithm>

namespace zx::host::net {

void NetSession::Open(const std::string& host, std::uint16_t port, bool telnet) {
  Close();
  wantTelnet_ = telnet;
  connection_.Open(host, port);
  AfterIo();
}

void NetSession::Adopt(int fd, bool telnet, std::string_view agreed) {
  Close();
  wantTelnet_ = telnet;
  connection_.Adopt(fd);
  // Marks the start as done, so that AfterIo does not replace the codec and open the negotiation
  // again.
  started_ = true;
  if (telnet) {
    codec_.emplace(telnetSettings_);
    codec_->AssumeAgreed(agreed);
  }
}

int NetSession::KeepAcrossExec() {
  // The codec does not live through the exec, so it is flushed into the outbound queue before the
  // connection is kept.
  if (codec_) codec_->Flush(connection_.outbound());
  return connection_.KeepAcrossExec();
}

void NetSession::Close() {
  connection_.Close();
  codec_.reset();
  started_ = false;
  data_.Clear();
}

bool NetSession::connecting() const {
  const auto s = connection_.state();
  return s == TcpConnection::State::kResolving || s == TcpConnection::State::kConnecting;
}

// Both queues count, so bytes that arrived before the peer closed can still be read.
bool NetSession::finished() const {
  return connection_.state() == TcpConnection::State::kClosed && connection_.inbound().Empty() &&
         data_.Empty();
}

void NetSession::OnReady(short revents) {
  // Flushed first, so that the bytes can leave in the write this same event allows.
  if (codec_ && (revents & POLLOUT)) codec_->Flush(connection_.outbound());
  connection_.OnReady(revents);
  AfterIo();
}

void NetSession::AfterIo() {
  if (!started_ && connection_.open()) {
    started_ = true;
    if (wantTelnet_) {
      codec_.emplace(telnetSettings_);
      codec_->Start(connection_.outbound());
      connection_.WriteNow();
    }
  }
  Decode();
}

void NetSession::Decode() {
  ByteQueue& in = connection_.inbound();
  while (!in.Empty() && !data_.Full()) {
    const auto ready = in.ReadableChunk();
    // The whole chunk is dropped from `in` afterwards, so it must not exceed the room in `data_`:
    // with 4000 of 4096 bytes held, at most 96 are decoded in this pass.
    const auto chunk = ready.first(std::min(data_.FreeRoom(), ready.size()));
    if (!codec_) {
      data_.Push(chunk);
      in.Drop(chunk.size());
      continue;
    }
    // Answers are kept even when the socket is slow, but not without bound.
    if (connection_.outbound().Size() >= kAnswerLimit) break;
    codec_->Decode(chunk, data_, connection_.outbound());
    in.Drop(chunk.size());
  }
}

std::size_t NetSession::Receive(std::span<std::uint8_t> into) {
  const std::size_t n = data_.Pop(into);
  // Refilled once half is free: decoding a UART's 16 bytes at a time costs more than the bytes.
  if (n > 0 && data_.Size() <= kDataLimit / 2) Decode();
  return n;
}

void NetSession::Send(std::uint8_t byte) {
  // Without an open connection the byte is dropped. The queue limit is not checked here, so
  // callers ask CanSend first.
  if (!connection_.open()) return;
  if (codec_)
    codec_->Encode(byte, connection_.outbound());
  else
    connection_.outbound().Push(byte);
}

std::size_t NetSession::Send(std::span<const std::uint8_t> bytes) {
  if (!connection_.open()) return 0;
  ByteQueue& out = connection_.outbound();
  const std::size_t before = out.Size();
  std::size_t taken;
  if (codec_) {
    taken = codec_->Encode(bytes, out, kSendLimit);
  } else {
    // Telnet answers can push the queue past kSendLimit; the inner min then makes the room 0
    // instead of letting the unsigned subtraction wrap. With 65530 bytes queued, 6 more are taken.
    const std::size_t room = kSendLimit - std::min(kSendLimit, out.Size());
    taken = out.Push(bytes.first(std::min(bytes.size(), room)));
  }
  // A queue that fills goes to the socket at once rather than after the next poll: a fast sender
  // would otherwise wait for a round of the loop every kSendLimit bytes.
  if (before < kSendLimit && out.Size() >= kSendLimit) connection_.WriteNow();
  return taken;
}

void NetSession::SetWindowSize(std::uint16_t columns, std::uint16_t rows) {
  // Stored as well as passed on, so a later connection's codec starts with the new size.
  telnetSettings_.columns = columns;
  telnetSettings_.rows = rows;
  if (codec_) codec_->SetWindowSize(columns, rows, connection_.outbound());
}

void NetSession::SetTerminalType(const std::string& type) {
  telnetSettings_.terminalType = type;
  if (codec_) codec_->SetTerminalType(type);
}

}  // namespace zx::host::net

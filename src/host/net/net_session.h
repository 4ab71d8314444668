// A TCP connection with an optional telnet layer on it, as a line device needs it: decoded data to take,
// bytes to send, and a bounded amount held at every step (socket -> inbound -> decoded data).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/net/tcp_connection.h"
#include "host/net/telnet_codec.h"

namespace zx::host::net {

class NetSession {
 public:
  static constexpr std::size_t kDataLimit = 4096;      // decoded bytes waiting for the UART
  static constexpr std::size_t kSendLimit = 65536;     // bytes from the UART waiting for the socket
  static constexpr std::size_t kAnswerLimit = 65536;   // past this, decoding waits for the socket
  // What may wait for the socket: the answers, what one decoded chunk can add to them (at most four
  // answer bytes for every byte of it), and the data sent.
  static constexpr std::size_t kOutboundBytes = kAnswerLimit + 4 * kDataLimit + kSendLimit + 64;
  // What one poll takes from the socket: a fast peer's data in few system calls.
  static constexpr std::size_t kInboundBytes = 64 * 1024;

  explicit NetSession(TelnetSettings telnet = {}) : telnetSettings_(std::move(telnet)) {}

  void Open(const std::string& host, std::uint16_t port, bool telnet);
  void Close();
  // Takes over a connection that is already up, with its telnet options already agreed: nothing is
  // offered again, requests from the server are answered as they come.
  // `agreed` is what AgreedOptions said before the exec.
  void Adopt(int fd, bool telnet, std::string_view agreed);
  // See TcpConnection::KeepAcrossExec.
  int KeepAcrossExec();
  // The telnet options in force (TelnetCodec::AgreedOptions), "-" without telnet.
  std::string AgreedOptions() const { return codec_ ? codec_->AgreedOptions() : "-"; }

  int Fd() const { return connection_.Fd(); }
  short Events() const { return connection_.Events(); }
  void OnReady(short revents);

  TcpConnection::State state() const { return connection_.state(); }
  ConnectFailure failure() const { return connection_.failure(); }
  bool connecting() const;
  bool connected() const { return connection_.connected(); }
  // The peer has closed and every byte it sent has been taken.
  bool finished() const;

  std::size_t Available() const { return data_.Size(); }
  std::size_t Receive(std::span<std::uint8_t> into);
  // Received bytes are kept but not handed on (the modem in command mode).
  void DiscardReceived() { data_.Clear(); }

  bool CanSend() const { return connection_.open() && connection_.outbound().Size() < kSendLimit; }
  void Send(std::uint8_t byte);
  // Takes leading bytes while CanSend() holds, as Send one at a time would; returns how many.
  std::size_t Send(std::span<const std::uint8_t> bytes);

  const TelnetCodec* telnet() const { return codec_ ? &*codec_ : nullptr; }
  void SetWindowSize(std::uint16_t columns, std::uint16_t rows);
  // The name answered to the server's terminal-type question, from now on.
  void SetTerminalType(const std::string& type);

 private:
  void Decode();
  void AfterIo();

  TelnetSettings telnetSettings_;
  TcpConnection connection_{kInboundBytes, kOutboundBytes};
  std::optional<TelnetCodec> codec_;
  bool wantTelnet_ = false;
  bool started_ = false;
  ByteQueue data_{kDataLimit};
};

}  // namespace zx::host::net

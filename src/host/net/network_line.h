// `tcp:HOST:PORT` and `telnet:HOST[:PORT]`: a line device that is one network connection. Raising DTR
// (the program opening the port) connects, dropping it hangs up; DCD is on while the connection is up
// and until every byte the peer sent before closing has been read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/loop/event_loop.h"
#include "host/net/net_session.h"
#include "pc/line_device.h"

namespace zx::host::net {

class NetworkLine final : public pc::LineDevice, public Source {
 public:
  NetworkLine(EventLoop& loop, std::string host, std::uint16_t port, bool telnet, TelnetSettings settings = {});
  ~NetworkLine() override;

  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines& lines) override;
  pc::ModemStatusLines ModemStatus() const override;
  bool ModemStatusFollowsHost() const override { return true; }
  std::size_t Receive(std::span<std::uint8_t> into) override;
  bool CanTransmit() const override;
  void Transmit(std::uint8_t byte) override;
  std::size_t TransmitBytes(std::span<const std::uint8_t> bytes) override;
  bool Direct() const override { return true; }
  // "fd:N:tcp:-:HOST:PORT" or "fd:N:telnet:OPTIONS:HOST:PORT" while connected.
  std::string KeepAcrossExec() override;
  // Takes over the connection of `fd` (see KeepAcrossExec); the next DTR rise does not dial again.
  void Adopt(int fd, std::string_view agreedOptions);

  int Fd() const override { return session_.Fd(); }
  short Events() const override { return session_.Events(); }
  void OnReady(short revents) override;

  const NetSession& session() const { return session_; }
  // Told in plain words when a connection cannot be made (refused, unknown host...).
  void SetErrorSink(std::function<void(const std::string&)> sink) { errorSink_ = std::move(sink); }
  const std::string& lastError() const { return lastError_; }

 private:
  void ReportFailure();

  EventLoop& loop_;
  std::string host_;
  std::uint16_t port_;
  bool telnet_;
  bool dtr_ = false;
  bool failureReported_ = false;
  std::string lastError_;
  std::function<void(const std::string&)> errorSink_;
  bool adopted_ = false;
  NetSession session_;
};

}  // namespace zx::host::net

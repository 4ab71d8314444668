#include "host/net/network_line.h"

namespace zx::host::net {

NetworkLine::NetworkLine(EventLoop& loop, std::string host, std::uint16_t port, bool telnet,
                         TelnetSettings settings)
    : loop_(loop), host_(std::move(host)), port_(port), telnet_(telnet), session_(std::move(settings)) {
  loop_.Add(this);
}

NetworkLine::~NetworkLine() { loop_.Remove(this); }

void NetworkLine::SetModemControl(const pc::ModemControlLines& lines) {
  if (lines.dtr && !dtr_) session_.Open(host_, port_, telnet_);
  if (!lines.dtr && dtr_) session_.Close();
  dtr_ = lines.dtr;
}

pc::ModemStatusLines NetworkLine::ModemStatus() const {
  pc::ModemStatusLines s;
  s.cts = true;
  s.dsr = true;
  s.dcd = session_.connected() && !session_.finished();
  return s;
}

std::size_t NetworkLine::Receive(std::span<std::uint8_t> into) { return session_.Receive(into); }

bool NetworkLine::CanTransmit() const {
  // Bytes wait while the connection comes up; without one they go nowhere, as on a line without carrier.
  if (session_.connecting()) return false;
  return session_.state() != TcpConnection::State::kOpen || session_.CanSend();
}

void NetworkLine::Transmit(std::uint8_t byte) { session_.Send(byte); }

std::size_t NetworkLine::TransmitBytes(std::span<const std::uint8_t> bytes) {
  if (session_.CanSend()) return session_.Send(bytes);
  return LineDevice::TransmitBytes(bytes);  // connecting, or no connection: as a byte at a time
}

}  // namespace zx::host::net

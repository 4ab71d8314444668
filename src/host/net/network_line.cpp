/*
 * Ties a serial line to one fixed network address, with DTR as the switch: raising it connects and
 * dropping it closes. Socket events come from the event loop through OnReady, and data passes
 * straight to and from the session. After each step that can make the connection fail,
 * ReportFailure checks the session and tells the error sink once per attempt. A connection adopted
 * after an exec is spared the connect that the first DTR rise would otherwise cause.
 */
#include "host/net/network_line.h"

namespace zx::host::net {

NetworkLine::NetworkLine(EventLoop& loop, std::string host, std::uint16_t port, bool telnet,
                         TelnetSettings settings)
    : loop_(loop), host_(std::move(host)), port_(port), telnet_(telnet), session_(std::move(settings)) {
  loop_.Add(this);
}

// The loop holds a plain pointer to this object, so it must be taken out before the object goes.
NetworkLine::~NetworkLine() { loop_.Remove(this); }

namespace {

const char* FailureText(ConnectFailure failure) {
  switch (failure) {
    case ConnectFailure::kUnknownHost: return "unknown host";
    case ConnectFailure::kRefused: return "connection refused";
    case ConnectFailure::kUnreachable: return "network unreachable";
    case ConnectFailure::kTimedOut: return "connection timed out";
    default: return "connection failed";
  }
}

}  // namespace

void NetworkLine::SetModemControl(const pc::ModemControlLines& lines) {
  // Only a rising edge connects; repeated calls with DTR up change nothing. After Adopt `dtr_` is
  // still false, so without the last condition the program's first DTR rise would close the kept
  // call and dial again.
  if (lines.dtr && !dtr_ && !(adopted_ && session_.connected())) {
    failureReported_ = false;
    session_.Open(host_, port_, telnet_);
    ReportFailure();
  }
  // The exception is good for one rise: after a later drop, raising DTR connects anew.
  if (lines.dtr) adopted_ = false;
  if (!lines.dtr && dtr_) session_.Close();
  dtr_ = lines.dtr;
}

void NetworkLine::OnReady(short revents) {
  session_.OnReady(revents);
  ReportFailure();
}

void NetworkLine::ReportFailure() {
  // The failed state lasts beyond the event that caused it, so the flag keeps later calls from
  // repeating the message. The next DTR rise clears it.
  if (failureReported_ || session_.state() != TcpConnection::State::kFailed) return;
  failureReported_ = true;
  lastError_ = "cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + FailureText(session_.failure());
  if (errorSink_) errorSink_(lastError_);
}

pc::ModemStatusLines NetworkLine::ModemStatus() const {
  pc::ModemStatusLines s;
  s.cts = true;
  s.dsr = true;
  s.dcd = session_.connected() && !session_.finished();
  return s;
}

std::string NetworkLine::KeepAcrossExec() {
  // An empty text means that there is nothing to keep: DTR is down, the connection is not open, or
  // its descriptor could not be kept.
  if (!dtr_ || session_.state() != TcpConnection::State::kOpen) return {};
  const int fd = session_.KeepAcrossExec();
  if (fd < 0) return {};
  // Descriptor 5 on plain TCP to port 23 of "bbs" gives "fd:5:tcp:-:bbs:23".
  return "fd:" + std::to_string(fd) + (telnet_ ? ":telnet:" : ":tcp:") + session_.AgreedOptions() + ":" + host_ + ":" +
         std::to_string(port_);
}

void NetworkLine::Adopt(int fd, std::string_view agreedOptions) {
  session_.Adopt(fd, telnet_, agreedOptions);
  adopted_ = true;
}

std::size_t NetworkLine::Receive(std::span<std::uint8_t> into) { return session_.Receive(into); }

bool NetworkLine::CanTransmit() const {
  // Bytes wait while the connection comes up; without one they go nowhere, as on a line without carrier.
  if (session_.connecting()) return false;
  // With no connection this is true, and Send then drops the byte, so a program that transmits
  // without carrier does not hang.
  return session_.state() != TcpConnection::State::kOpen || session_.CanSend();
}

void NetworkLine::Transmit(std::uint8_t byte) { session_.Send(byte); }

std::size_t NetworkLine::TransmitBytes(std::span<const std::uint8_t> bytes) {
  if (session_.CanSend()) return session_.Send(bytes);
  return LineDevice::TransmitBytes(bytes);  // connecting, or no connection: as a byte at a time
}

}  // namespace zx::host::net

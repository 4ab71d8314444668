/*
 * Turns a spec into a NetworkLine with telnet off, or returns nullptr and a message when
 * ParseHostPort rejects it.
 */
#include "host/line/tcp_line.h"

#include "host/net/host_port.h"
#include "host/net/network_line.h"

namespace zx::host {

std::unique_ptr<net::NetworkLine> MakeTcpLine(EventLoop& loop, const std::string& spec, std::string* error) {
  std::string_view text = spec;
  // Only the view is shortened, so the message below quotes the spec without its prefix.
  if (text.starts_with("tcp:")) text.remove_prefix(4);
  const auto target = net::ParseHostPort(text, 0);
  if (!target) {
    if (error) *error = "tcp: needs HOST:PORT with a port from 1 to 65535, not \"" + std::string(text) + "\"";
    return nullptr;
  }
  return std::make_unique<net::NetworkLine>(loop, target->host, target->port, /*telnet=*/false);
}

}  // namespace zx::host

/*
 * Builds a NetworkLine with telnet on and moves the terminal settings into it; a spec that
 * ParseHostPort rejects gives nullptr and a message.
 */
#include "host/line/telnet_line.h"

#include "host/net/host_port.h"
#include "host/net/network_line.h"

namespace zx::host {

std::unique_ptr<net::NetworkLine> MakeTelnetLine(EventLoop& loop, const std::string& spec, std::string* error,
                                               net::TelnetSettings settings) {
  std::string_view text = spec;
  if (text.starts_with("telnet:")) text.remove_prefix(7);
  // 23 stands in when no port is given: "telnet:host" connects to port 23.
  const auto target = net::ParseHostPort(text, 23);
  if (!target) {
    if (error) *error = "telnet: needs HOST or HOST:PORT, not \"" + std::string(text) + "\"";
    return nullptr;
  }
  return std::make_unique<net::NetworkLine>(loop, target->host, target->port, /*telnet=*/true,
                                            std::move(settings));
}

}  // namespace zx::host

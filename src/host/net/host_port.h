// "host[:port]" as users write it: a name, an IPv4 address, or an IPv6 address in brackets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zx::host::net {

struct HostPort {
  std::string host;
  std::uint16_t port = 23;
  friend bool operator==(const HostPort&, const HostPort&) = default;
};

// Empty host, a port outside 1..65535, or stray characters give nothing. Without a port,
// `defaultPort` is used; with defaultPort 0 a port is required.
std::optional<HostPort> ParseHostPort(std::string_view text, std::uint16_t defaultPort);

}  // namespace zx::host::net

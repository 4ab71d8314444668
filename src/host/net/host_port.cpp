/*
 * Splits an address into host and port, and gives nothing at the first character that does not
 * fit. A leading '[' selects the bracketed form, where colons belong to the host; otherwise the
 * first colon ends the host. Both forms leave the remainder in `rest`, which the shared tail reads
 * as the port. Only the characters of a host are checked, not whether it is a well-formed address
 * or exists.
 */
#include "host/net/host_port.h"

#include <cctype>

namespace zx::host::net {
namespace {

std::optional<std::uint16_t> ParsePort(std::string_view digits) {
  // Five digits at most keep the value under 100000, so it cannot overflow before the range check.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool HostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

}  // namespace

std::optional<HostPort> ParseHostPort(std::string_view text, std::uint16_t defaultPort) {
  HostPort out;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    out.host = std::string(text.substr(1, close - 1));
    for (char c : out.host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    rest = text.substr(close + 1);
  } else {
    // An IPv6 address without brackets fails here or later: "::1" has an empty host, and "fe80::1"
    // leaves ":1" as its port.
    const auto colon = text.find(':');
    out.host = std::string(text.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (out.host.empty()) return std::nullopt;
    for (char c : out.host)
      if (!HostCharacter(c)) return std::nullopt;
  }
  // The default port applies only when nothing follows the host; "bbs:" has an empty port and is
  // refused.
  if (rest.empty()) {
    if (defaultPort == 0) return std::nullopt;
    out.port = defaultPort;
    return out;
  }
  if (rest.front() != ':') return std::nullopt;
  const auto port = ParsePort(rest.substr(1));
  if (!port) return std::nullopt;
  out.port = *port;
  return out;
}

}  // namespace zx::host::net

// What follows D: tone/pulse and wait modifiers, pauses, the address, and ';' to stay in command mode.
// The address is a phone number (digits, looked up in the phone book) or a network address:
// [raw:|telnet:]host[:port].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/net/host_port.h"

namespace zx::host::modem {

struct DialString {
  int pauses = 0;             // ',' count
  bool stayInCommandMode = false;  // ended by ';'
  bool isNumber = false;
  std::string number;         // digits, '*', '#' only (isNumber)
  std::string address;        // as written, blanks removed (otherwise)
  friend bool operator==(const DialString&, const DialString&) = default;
};

DialString ParseDialString(std::string_view text);

struct DialTarget {
  net::HostPort where;
  bool telnet = true;
  friend bool operator==(const DialTarget&, const DialTarget&) = default;
};

// "[raw:|telnet:]host[:port]", port 23 when none; nothing when malformed.
std::optional<DialTarget> ParseDialTarget(std::string_view address);

}  // namespace zx::host::modem

// The modem as the program drives it: commands with "|" for a carriage return and "~" for a pause, and
// the accounting of a call from its start to its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zx::serial {

struct CallState {
  bool online = false;
  bool skipDisconnectOnce = false;
  std::string callStart;  // time text of the connection
  std::string callName;   // shown on the status line, at most 31 characters
  std::uint32_t uploadBytes = 0, downloadBytes = 0;
  bool nameRedraw = false;
};
extern CallState call;

struct ModemHooks {
  void (*activity)() = nullptr;        // restarts the screen-blank timer
  void (*logLine)(const std::string& text) = nullptr;
  void (*statusRedraw)() = nullptr;
  void (*recordCall)() = nullptr;      // adds the call's time and bytes to the dialed entry
  const char* (*currentTimeText)() = nullptr;
  const char* (*elapsedSince)(const char* start) = nullptr;
};
extern ModemHooks modemHooks;

void SendModemString(std::string_view text);
void OnConnect(std::string_view entryName, std::string_view dialCommand);
void OnDisconnect();

}  // namespace zx::serial

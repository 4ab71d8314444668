// The modem as the program drives it: commands with "|" for a carriage return and "~" for a pause,
// hanging up, and the accounting of a call from its start to its end and of the files moved during it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/result_codes.h"

namespace zx::serial {

struct CallState {
  bool online = false;
  bool skipDisconnectOnce = false;  // set by the host's ESC { b; the next OnDisconnect only clears it
  std::string callStart;  // time text of the connection
  std::string callName;   // shown on the status line, at most 31 characters
  std::uint32_t uploadBytes = 0, downloadBytes = 0;
  bool nameRedraw = false;
};
extern CallState call;

void SendModemString(std::string_view text);
// Alt-Q and the scripts' hang-up: "Hanging Up", the HU command (or DTR dropped), MI again; always ends
// the call.
void HangUp();
void OnConnect(std::string_view entryName, std::string_view dialCommand);
void OnDisconnect();
// The host is about to drop the line on purpose (ESC { b): the next OnDisconnect only clears this.
void SkipNextDisconnect();

// After a file transfer: shows and logs its rating against the connect rate and adds the file's size
// to the call's totals. `text` is "<protocol> TX: <file>" or "<protocol> RX: <file>"; `elapsed` is the
// transfer's time text. The size is that of the open file `handle`.
void PerformanceRating(int handle, std::string_view text, const char* elapsed);
void PerformanceRatingOfSize(long size, std::string_view text, const char* elapsed);

}  // namespace zx::serial

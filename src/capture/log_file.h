// The log file of calls and transfers (setting LO).
#pragma once

#include <string_view>

namespace zx::capture {

// One dated line, when logging is on.
void LogLine(std::string_view text);
// The next LogLine opens the file again (after LO changed).
void CloseLog();

}  // namespace zx::capture

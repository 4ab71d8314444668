/*
 * Appends dated lines to a log file that is opened at the first line to be written and then kept
 * open. The functions share one handle and one open flag, so after CloseLog the next LogLine opens
 * the path the settings give by then, and after a failed open the next line tries again.
 */
#include "capture/log_file.h"

#include <cstdio>
#include <string>

#include "config/config_record.h"
#include "core/program_state.h"
#include "foundation/file_access.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "screen/console.h"

namespace zx::capture {
namespace {

int logHandle = -1;
bool logOpen = false;

std::string LogPath() { return config::settings.LO + "\\ZX.LOG"; }

void Write(const std::string& text) {
  pc::dos::Write(logHandle, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void OpenLog() {
  logOpen = true;
  const std::string path = LogPath();
  // A file that cannot be opened is created, given its start line and closed; the second pass then
  // opens it like an existing one and moves to its end.
  for (int attempt = 0; attempt < 2; ++attempt) {  // open, or create with the start line and open
    logHandle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kReadWrite));
    if (logHandle >= 0) {
      pc::dos::Seek(logHandle, 0, 2);
      return;
    }
    const int created = pc::dos::Create(path);
    if (created < 0) {
      screen::PrintFormatted("ERROR: Cannot open log: %s", config::settings.LO.c_str());
      logOpen = false;
      return;
    }
    logHandle = created;
    Write(std::string("\r\nLOG STARTED: ") + foundation::CurrentDateText() + "\r\n\r\n");
    pc::dos::Close(logHandle);
    logHandle = -1;
  }
  logOpen = false;
}

}  // namespace

void LogLine(std::string_view text) {
  const std::string& lg = config::settings.LG;
  // An empty setting counts as on.
  if (!lg.empty() && (lg[0] == 'F' || lg[0] == 'f')) return;
  if (!logOpen) OpenLog();
  if (!logOpen) return;
  std::string entry(text);
  // Control characters, line ends included, become underscores, so one entry stays one line.
  for (char& c : entry)
    if (static_cast<unsigned char>(c) < 32) c = '_';
  const std::string line = std::string(foundation::CurrentDateText()).substr(0, 5) + " " +
                           std::string(foundation::CurrentTimeText()).substr(0, 5) + " " + entry + "\r\n";
  Write(line);
  if (core::startOptions.logPrinter)
    for (char c : line) pc::bios::PrintChar(static_cast<std::uint8_t>(c));
}

void CloseLog() {
  if (logOpen && logHandle >= 0) pc::dos::Close(logHandle);
  logHandle = -1;
  logOpen = false;
}

}  // namespace zx::capture

#include "serial/modem_control.h"

#include <cctype>
#include <cstdio>

#include "capture/log_file.h"
#include "config/config_record.h"
#include "core/terminal_loop.h"
#include "directory/call_record.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::serial {

CallState call;

namespace {

constexpr long kUnbelievableRating = 150;  // per cent of the line; more means the clock or size lies

// Length of an open file; its position is kept.
long FileLength(int handle) {
  const std::int64_t here = pc::dos::Seek(handle, 0, 1);
  if (here < 0) return 0;
  const std::int64_t end = pc::dos::Seek(handle, 0, 2);
  pc::dos::Seek(handle, here, 0);
  return end < 0 ? 0 : static_cast<long>(end);
}

}  // namespace

void SendModemString(std::string_view text) {
  core::NoteActivity();
  // On a direct line the remote would take a command as typed input, and what it sent meanwhile
  // would be purged with the modem's answer.
  if (text.empty() || DirectLine()) return;
  for (char ch : text) {
    foundation::DelayUnits(33);
    if (ch == '|') {
      PortPutByte('\r');
    } else if (ch == '~') {
      DrainTx();
      foundation::DelayUnits(config::settings.TL);
    } else {
      PortPutByte(static_cast<std::uint8_t>(ch));
    }
  }
  // The modem's echo and its answer to the command are not wanted.
  foundation::DelayUnits(400);
  PurgeRx();
}

void SkipNextDisconnect() { call.skipDisconnectOnce = true; }

void HangUp() {
  screen::WindowOpen(10, 8, 71, 14, "");
  screen::ShowAt(24, 3, "Hanging Up");
  screen::GotoXY(60, 5);
  HonourXonXoff(false);
  DrainAndPurge();
  if (!config::settings.HU.empty() && !DirectLine()) {
    SendModemString(config::settings.HU);
  } else {
    DropDtr();
    RaiseDtr();
  }
  foundation::PauseSeconds(1);
  SendModemString(config::settings.MI);
  OnDisconnect();
  // A pending skip spares a carrier blip, not a hang-up the user asked for: the call is over.
  if (call.online) OnDisconnect();
  screen::WindowClose();
}

void OnConnect(std::string_view entryName, std::string_view dialCommand) {
  call.callStart = foundation::CurrentTimeText();
  char line[128];
  std::snprintf(line, sizeof line, "CONNECT %ld %-32.*s%.*s", static_cast<long>(port.connectRate),
                static_cast<int>(entryName.size()), entryName.data(), static_cast<int>(dialCommand.size()),
                dialCommand.data());
  capture::LogLine(line);
  call.nameRedraw = true;
  call.online = true;
  call.callName = std::string(entryName.substr(0, 31));
  call.uploadBytes = call.downloadBytes = 0;
  core::RequestStatusRedraw();
}

void OnDisconnect() {
  if (!call.online) return;
  if (call.skipDisconnectOnce) {
    call.skipDisconnectOnce = false;
    return;
  }
  call.online = false;
  capture::LogLine(std::string("DISCONNECT  ") + foundation::ElapsedSince(call.callStart.c_str()));
  call.callName.clear();
  call.nameRedraw = true;
  core::RequestStatusRedraw();
  directory::EndOfCall();
}

void PerformanceRating(int handle, std::string_view text, const char* elapsed) {
  PerformanceRatingOfSize(FileLength(handle), text, elapsed);
}

void PerformanceRatingOfSize(long size, std::string_view text, const char* elapsed) {
  screen::ClearToEndOfLine();
  if (size < 0) size = 0;
  if (elapsed == nullptr) elapsed = "";
  std::string upper(text);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  long cps = 0, rating = 0;
  foundation::TransferRates(size, elapsed, static_cast<long>(port.connectRate), cps, rating);
  char ratingText[24], sizeText[24];
  if (rating > kUnbelievableRating) {
    std::snprintf(ratingText, sizeof ratingText, "    ??  ");
    std::snprintf(sizeText, sizeof sizeText, "    ??  ");
    cps = 0;
    size = 0;
  } else {
    std::snprintf(ratingText, sizeof ratingText, "%6ld %%", rating);
    std::snprintf(sizeText, sizeof sizeText, "%8ld", size);
  }
  screen::PrintFormatted(" Performance Rating: %s.  %ld cps.\n", ratingText, cps);

  const bool sent = upper.size() > 1 && upper.find("TX:", 1) != std::string::npos;
  (sent ? call.uploadBytes : call.downloadBytes) += static_cast<std::uint32_t>(size);

  char line[128];
  std::snprintf(line, sizeof line, "  %-23s%s  %s  %s", upper.c_str(), sizeText, elapsed, ratingText);
  capture::LogLine(line);
}

}  // namespace zx::serial

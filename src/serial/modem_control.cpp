#include "serial/modem_control.h"

#include <cstdio>

#include "config/config_record.h"
#include "pc/pc.h"
#include "serial/uart_driver.h"

namespace zx::serial {

CallState call;
ModemHooks modemHooks;

namespace {

void DelayUnits(int n) { pc::Delay(static_cast<pc::Micros>(n) * pc::kMillisecond); }

void Log(const std::string& text) {
  if (modemHooks.logLine) modemHooks.logLine(text);
}

}  // namespace

void SendModemString(std::string_view text) {
  if (modemHooks.activity) modemHooks.activity();
  if (text.empty()) return;
  for (char ch : text) {
    DelayUnits(33);
    if (ch == '|') {
      PortPutByte('\r');
    } else if (ch == '~') {
      DrainTx();
      DelayUnits(config::settings.TL);
    } else {
      PortPutByte(static_cast<std::uint8_t>(ch));
    }
  }
  // The modem's echo and its answer to the command are not wanted.
  DelayUnits(400);
  PurgeRx();
}

void OnConnect(std::string_view entryName, std::string_view dialCommand) {
  call.callStart = modemHooks.currentTimeText ? modemHooks.currentTimeText() : std::string();
  char line[128];
  std::snprintf(line, sizeof line, "CONNECT %ld %-32.*s%.*s", static_cast<long>(port.connectRate),
                static_cast<int>(entryName.size()), entryName.data(), static_cast<int>(dialCommand.size()),
                dialCommand.data());
  Log(line);
  call.nameRedraw = true;
  call.online = true;
  call.callName = std::string(entryName.substr(0, 31));
  call.uploadBytes = call.downloadBytes = 0;
  if (modemHooks.statusRedraw) modemHooks.statusRedraw();
}

void OnDisconnect() {
  if (!call.online) return;
  if (call.skipDisconnectOnce) {
    call.skipDisconnectOnce = false;
    return;
  }
  call.online = false;
  const std::string elapsed = modemHooks.elapsedSince ? modemHooks.elapsedSince(call.callStart.c_str()) : std::string();
  Log("DISCONNECT  " + elapsed);
  call.callName.clear();
  call.nameRedraw = true;
  if (modemHooks.statusRedraw) modemHooks.statusRedraw();
  if (modemHooks.recordCall) modemHooks.recordCall();
}

}  // namespace zx::serial

/*
 * Supplies the factory register values and turns an S37 code into a line rate; neither function
 * keeps any state.
 */
#include "host/modem/modem_profile.h"

namespace zx::host::modem {

ModemProfile ModemProfile::Factory() {
  ModemProfile p;
  p.s[reg::kEscapeChar] = '+';
  p.s[reg::kCarriageReturn] = '\r';
  p.s[reg::kLineFeed] = '\n';
  p.s[reg::kBackspace] = 8;
  p.s[reg::kDialToneWait] = 2;
  p.s[reg::kCarrierWait] = 50;
  p.s[reg::kCommaPause] = 2;
  p.s[9] = 6;
  p.s[10] = 14;
  p.s[11] = 95;
  p.s[reg::kGuardTime] = 50;
  p.s[reg::kCallSetup] = 2;
  return p;
}

std::uint32_t ConnectRateOfCode(int code) {
  static constexpr std::uint32_t kRates[] = {0, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  // Codes 0 and 10 upward both give 0, meaning no fixed rate, so any register value up to 255
  // stays inside the table.
  if (code < 0 || code >= static_cast<int>(std::size(kRates))) return 0;
  return kRates[code];
}

}  // namespace zx::host::modem

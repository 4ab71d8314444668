/*
 * Asks for the serial settings one at a time in a window, collects the answers in locals and then
 * reopens the port with them. Esc skips the remaining questions, not the reopening: the values
 * gathered so far are used, together with the current ones for what was not asked.
 */
#include "core/change_parameters.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::core {
namespace {

// One answer; false when Esc ended it.
bool Ask(const char* prompt, char* answer, int maximum) {
  screen::PutText(prompt);
  return !screen::InputNewLine(answer, maximum, 0);
}

// Reading stops at the first non-digit, so "19k" gives 19 and then 19200, and "115k" gives 115200.
// An empty or unknown answer gives the configured rate.
long BaudFromAnswer(const char* text) {
  const long n = std::atol(text);
  switch (n) {
    case 19: return 19200;
    case 38: return 38400;
    case 115: return 115200;
    case 300: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400: case 115200: return n;
    default: return config::settings.BA;
  }
}

}  // namespace

void ChangeParameters() {
  const config::ConfigRecord& s = config::settings;
  serial::PortState& p = serial::port;
  int com = serial::portSettings.comPort;
  long rate = static_cast<long>(p.portRate);
  int parity = p.parity, dataBits = p.dataBits, stopBits = p.stopBits;

  screen::WindowOpen(12, 6, 69, 18, "Change Parameters");
  // The clamp keeps the index inside the four letters.
  screen::PrintFormatted("\n   Current Setting: COM%d %ld %c %d %d", com, rate, "NEOM"[std::clamp(parity, 0, 3)],
                         dataBits, stopBits);
  screen::PutText("\n\n      Enter New Parameters.\n   ");
  screen::PutText(std::string(50, '\xc4'));
  char answer[8] = "";
  bool go = Ask("\n   COM Port Number: 1, 2, 3 or 4              : ", answer, 1);
  // An answer outside 1 to 4 keeps the current port, whereas the later questions fall back to the
  // configured value.
  if (answer[0] >= '1' && answer[0] <= '4') com = answer[0] - '0';
  if (go) {
    go = Ask("\n   Baud: 300,1200,2400,4800,9600,19k,38k,115k : ", answer, 6);
    if (go) rate = BaudFromAnswer(answer);
  }
  // The two limits may be configured in either order, but std::clamp needs the lower one first.
  rate = std::clamp<long>(rate, std::min<long>(s.LB, s.MB), std::max<long>(s.LB, s.MB));
  if (go) {
    go = Ask("\n   Parity:    N)one, E)ven, O)dd, M)ark       : ", answer, 1);
    if (go) {
      const char* letters = "NEOM";
      // An empty answer is tested first because strchr would find the NUL that ends the letters
      // and give parity 4. "o" finds position 2, which is the parity value.
      const char* at = answer[0] != '\0' ? std::strchr(letters, std::toupper(static_cast<unsigned char>(answer[0]))) : nullptr;
      parity = at != nullptr ? static_cast<int>(at - letters) : s.PA;
    }
  }
  if (go) {
    go = Ask("\n   Data Bits: 7 or 8                          : ", answer, 1);
    if (go) dataBits = answer[0] == '7' ? 7 : answer[0] == '8' ? 8 : s.DA;
  }
  if (go) {
    go = Ask("\n   Stop Bits: 1 or 2                          : ", answer, 1);
    if (go) stopBits = answer[0] == '1' ? 1 : answer[0] == '2' ? 2 : s.ST;
  }
  // The port is closed before its settings are overwritten, and opened again only when all of them
  // are in place.
  serial::PortClose();
  serial::portSettings.comPort = com;
  p.portRate = static_cast<std::uint32_t>(rate);
  p.parity = parity;
  p.dataBits = dataBits;
  p.stopBits = stopBits;
  serial::PortOpen();
  screen::WindowClose();
}

}  // namespace zx::core

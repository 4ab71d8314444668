/*
 * Reads the program arguments from left to right into startOptions and the serial port table.
 * Options start with "/" or "-" and ignore case, "$" arguments change a port's address and
 * interrupt, and anything else names the start script. Order matters: a port digit chooses the row
 * for the "$" arguments after it.
 */
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "core/program_state.h"
#include "serial/uart_driver.h"

namespace zx::core {
namespace {

constexpr int kBeepPitches[10] = {156, 208, 277, 370, 494, 660, 740, 831, 933, 1047};

void ParseBeep(std::string_view rest) {
  // The digit test keeps the index inside the ten pitches.
  if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) return;
  startOptions.beepPitch = kBeepPitches[rest[0] - '0'];
  // "3:20" picks the fourth pitch, 370, and length 20; a length of zero or less leaves the old
  // one.
  if (rest.size() > 2 && rest[1] == ':') {
    const int length = std::atoi(std::string(rest.substr(2)).c_str());
    if (length > 0) startOptions.beepLength = length;
  }
}

}  // namespace

void ParseCommandLine(int argc, const char* const* argv) {
  int portRow = 0;  // the row a following "$" argument replaces
  // Entry 0 is parsed like the others, so a program name there would be taken as a script.
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.empty()) continue;
    if ((arg[0] == '/' || arg[0] == '-') && arg.size() >= 2) {
      const char option = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
      const std::string_view rest = arg.substr(2);
      switch (option) {
        case '1': case '2': case '3': case '4': portRow = option - '1'; break;
        case 'C': startOptions.cableMode = true; pendingReopenDirectory = false; break;
        case 'D': startOptions.keepDtr = true; break;
        case 'E':
          startOptions.doorReentry = true;
          // The remaining arguments belong to the door, at most eight of them; setting i to argc
          // then keeps them from being parsed as options.
          for (int j = i + 1; j < argc && startOptions.doorArgumentCount < 8; ++j)
            startOptions.doorArguments[startOptions.doorArgumentCount++] = argv[j];
          i = argc;
          break;
        case 'K': startOptions.captureAtStart = true; break;
        case 'L': ParseBeep(rest); break;
        case 'M':
          if (!rest.empty() && std::toupper(static_cast<unsigned char>(rest[0])) == 'N') startOptions.doorFlagMN = true;
          else startOptions.doorFlagM = true;
          break;
        case 'S': startOptions.doorFlagS = true; break;
        case 'P': startOptions.logPrinter = true; break;
        case 'Q': startOptions.quiet = true; break;
        case 'V':
          // The letters can be combined, and each S flips its flag again.
          for (char c : rest) {
            const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (u == 'E') startOptions.overlayProtocols = true;
            if (u == 'S') startOptions.doorFlagVS = !startOptions.doorFlagVS;
          }
          break;
        default: break;
      }
      continue;
    }
    if (arg[0] == '$') {
      const std::string text(arg.substr(1));
      const std::size_t colon = text.find(':');
      // "/2 $2E8:3" gives the second port base 0x2E8 and interrupt 3. Without a colon the whole
      // text is the address. An address of 0 or above 0xFFFF is ignored, so "$:5" changes the
      // interrupt alone.
      const long base = std::strtol(text.substr(0, colon).c_str(), nullptr, 16);
      if (base > 0 && base <= 0xFFFF) serial::portTable[portRow].base = static_cast<std::uint16_t>(base);
      if (colon != std::string::npos && colon + 1 < text.size() &&
          text[colon + 1] >= '0' && text[colon + 1] <= '7')
        serial::portTable[portRow].irq = static_cast<std::uint8_t>(text[colon + 1] - '0');
      continue;
    }
    // The last such argument wins.
    startOptions.startScript = std::string(arg);
  }
}

}  // namespace zx::core

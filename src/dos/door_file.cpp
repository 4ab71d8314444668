/*
 * Turns a DoorState into the text of ZXDOOR.DAT and back. FormatDoorFile writes 24 plain lines and
 * then the one from PackedLine; ParseDoorFile splits the text and picks each value by line index
 * or, in the last line, by character position. Nothing in the file labels a value, so writer and
 * reader must change together.
 */
#include "dos/door_file.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zx::dos {
namespace {

int Digit(bool b) { return b ? 1 : 0; }
// Holds a number to one character, 12 becoming 9 and -3 becoming 0, so that later positions do not
// shift.
int Digit(int n) { return n < 0 ? 0 : n > 9 ? 9 : n; }
// Slot 16 becomes '0', character 48, and slot 0 a space; ParseDoorFile subtracts the 32 again.
char Letter(int value) { return static_cast<char>(value + 32); }
// A number wider than its field would shift every later field of the packed line.
unsigned long Fit(std::uint64_t n, std::uint64_t limit) { return static_cast<unsigned long>(n > limit ? limit : n); }

}  // namespace

std::string PackedLine(const DoorState& s) {
  char line[128];
  // The fields fill positions 0 to 80: slot and page at 11 and 12, the byte counts at 13 to 20 and
  // 22 to 29, the protocol at 43, the speed index at 75 to 80. The literal zeros hold places, and
  // removing one would shift every field after it.
  std::snprintf(line, sizeof line,
                "%c%d%d%d%d%d%d%d%d%d%d%c%c%08lu %08lu %d%d%d%d%d%d%d%d%d%d%d%c%c%04d %04d %d%d%d%d%d%03d %03d %03d %03d %06ld",
                ' ', Digit(s.handedFlag1), 0, 0, 0, 0, Digit(s.handedFlag6), 0, Digit(s.online), Digit(s.quiet),
                Digit(s.stripReceived), Letter(s.dialedSlot), Letter(s.dialedPage),
                Fit(s.uploadBytes, 99999999), Fit(s.downloadBytes, 99999999), 0, Digit(s.overlaysNotAllowed), 0, 0,
                Digit(s.flagVS), 0, 0, Digit(s.flagS), 0, Digit(s.flagM), Digit(s.flagMNClears), ' ',
                s.protocolLetter, static_cast<int>(Fit(static_cast<std::uint64_t>(s.beepPitch < 0 ? 0 : s.beepPitch), 9999)),
                static_cast<int>(Fit(static_cast<std::uint64_t>(s.beepLength < 0 ? 0 : s.beepLength), 9999)), Digit(s.emulationMode), 0, 0,
                Digit(s.keepDtr), 0, 0, 0, 0, 0, static_cast<long>(Fit(static_cast<std::uint64_t>(s.speedIndex < 0 ? 0 : s.speedIndex), 999999)));
  return line;
}

std::string FormatDoorFile(const DoorState& s) {
  // The empty strings keep later lines at their indexes; the one after targetLogonScript is index
  // 20, the password's place.
  const std::string lines[] = {
      s.command, s.doorUser, s.callText, s.callName, s.callStart, "", s.handedText, "",
      std::to_string(s.handedNumbers[0]), std::to_string(s.handedNumbers[1]), std::to_string(s.capturedBlocks),
      "", s.returnDirectory, s.protocolReturnDirectory, "", s.startDir, s.dialCommand, s.targetName,
      s.targetLastCalled, s.targetLogonScript, "", s.transferFile, s.protocolTitle, s.transferStart,
      PackedLine(s)};
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::optional<DoorState> ParseDoorFile(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a final newline `end` is npos and substr takes the rest; the break below then ends
    // the loop.
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // The furthest reads are lines[24] and the six characters from position 75, so 25 lines and 81
  // characters cover every index used below.
  if (lines.size() < 25 || lines[24].size() < 81) return std::nullopt;
  DoorState s;
  s.command = lines[0];
  s.doorUser = lines[1];
  s.callText = lines[2];
  s.callName = lines[3];
  s.callStart = lines[4];
  s.handedText = lines[6];
  s.handedNumbers[0] = std::atol(lines[8].c_str());
  s.handedNumbers[1] = std::atol(lines[9].c_str());
  s.capturedBlocks = std::atol(lines[10].c_str());
  s.returnDirectory = lines[12];
  s.protocolReturnDirectory = lines[13];
  s.startDir = lines[15];
  s.dialCommand = lines[16];
  s.targetName = lines[17];
  s.targetLastCalled = lines[18];
  s.targetLogonScript = lines[19];
  s.transferFile = lines[21];
  s.protocolTitle = lines[22];
  s.transferStart = lines[23];
  const std::string& p = lines[24];
  // A character that is not a digit counts as 0, so a damaged flag reads as off.
  auto digit = [&](std::size_t at) { return p[at] >= '0' && p[at] <= '9' ? p[at] - '0' : 0; };
  auto number = [&](std::size_t at, std::size_t width) { return std::strtol(p.substr(at, width).c_str(), nullptr, 10); };
  s.handedFlag1 = digit(1);
  s.handedFlag6 = digit(6);
  s.online = digit(8) != 0;
  s.quiet = digit(9) != 0;
  s.stripReceived = digit(10) != 0;
  s.dialedSlot = p[11] - 32;
  s.dialedPage = p[12] - 32;
  s.uploadBytes = static_cast<std::uint32_t>(number(13, 8));
  s.downloadBytes = static_cast<std::uint32_t>(number(22, 8));
  s.overlaysNotAllowed = digit(32) != 0;
  s.flagVS = digit(35) != 0;
  s.flagS = digit(38) != 0;
  s.flagM = digit(40) != 0;
  s.flagMNClears = digit(41) != 0;
  s.protocolLetter = p[43];
  s.beepPitch = static_cast<int>(number(44, 4));
  s.beepLength = static_cast<int>(number(49, 4));
  s.emulationMode = digit(54);
  s.keepDtr = digit(57) != 0;
  s.speedIndex = static_cast<std::int32_t>(number(75, 6));
  return s;
}

}  // namespace zx::dos

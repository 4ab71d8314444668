// ZXDOOR.DAT: the whole call state handed across a door, 25 CR LF lines, the last one a packed line
// of one-character fields read back by position on re-entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zx::dos {

struct DoorState {
  std::string command;          // 1: the door program and its arguments
  std::string doorUser;         // 2
  std::string callText;         // 3: cleared with the call name when a call ends
  std::string callName;         // 4
  std::string callStart;        // 5
  std::string handedText;       // 7
  long handedNumbers[2] = {0, 0};  // 9, 10
  long capturedBlocks = 0;      // 11
  std::string returnDirectory;  // 13
  std::string protocolReturnDirectory;  // 14
  std::string startDir;         // 16
  std::string dialCommand;      // 17
  std::string targetName;       // 18
  std::string targetLastCalled; // 19
  std::string targetLogonScript;  // 20
  // 21 is the entry's password, which the file never carries: re-entry reads it from the directory.
  std::string transferFile;     // 22
  std::string protocolTitle;    // 23
  std::string transferStart;    // 24

  // The packed line.
  int handedFlag1 = 0, handedFlag6 = 0;
  bool online = false, quiet = false, stripReceived = false;
  int dialedSlot = 0, dialedPage = 0;
  std::uint32_t uploadBytes = 0, downloadBytes = 0;
  bool overlaysNotAllowed = true, flagVS = false, flagS = false, flagM = false, flagMNClears = true;
  char protocolLetter = ' ';
  int beepPitch = 660, beepLength = 225;
  int emulationMode = 0;
  bool keepDtr = false;
  std::int32_t speedIndex = 0;
};

// The file's bytes.
std::string FormatDoorFile(const DoorState& state);
// The packed line alone (81 characters when every one-digit field holds one digit).
std::string PackedLine(const DoorState& state);
// Reads a file FormatDoorFile wrote; nullopt when it has fewer than 25 lines or a short packed line.
std::optional<DoorState> ParseDoorFile(std::string_view text);

}  // namespace zx::dos

// Process-wide state of the program's frame: what start-up decided and what ends the main loop.
#pragma once

#include <cstdint>
#include <string>

namespace zx::core {

extern bool quitRequested;
extern int errorLevel;
extern std::uint8_t videoMode;

struct StartOptions {
  bool cableMode = false;        // C: carrier forced, "CABLE MODE", no directory at start
  bool keepDtr = false;          // D: DTR and RTS stay up at exit
  bool doorReentry = false;      // E
  bool captureAtStart = false;   // K
  bool logPrinter = false;       // P
  bool quiet = false;            // Q
  bool overlayProtocols = false; // V E
  bool doorFlagM = false, doorFlagMN = false, doorFlagS = false, doorFlagVS = false;
  int beepPitch = 660;           // L
  int beepLength = 225;
  std::string startScript;       // a script named on the command line
  std::string doorArguments[8];  // what follows E, handed to the door re-entry
  int doorArgumentCount = 0;
};
extern StartOptions startOptions;

extern bool pendingReopenDirectory;
// The dialer connected to a system with a logon script: Alt-3 runs it at the next key.
extern bool pendingLogonScript;
extern bool automationPending;
extern int criticalErrorCount;

// Parses the program's own arguments ("/X" or "-X" options, "$base[:irq]", a script name).
void ParseCommandLine(int argc, const char* const* argv);

// The edition and version shown on the start-up screen and the information window.
constexpr const char* kEdition = "ZOZ PULSE ";
constexpr const char* kVersion = "15.50";

}  // namespace zx::core

// Cleaning and checking the settings and recomputing the values derived from them.
#pragma once

#include <cstdint>
#include <functional>

#include "config/config_record.h"

namespace zx::config {

// What NormalizeSettings needs from the rest of the program. An empty hook is skipped.
struct NormalizeHooks {
  bool pcjr = false;                        // machine model byte 0xFD: only COM1 and COM2 exist
  std::function<void()> clearCtsWait;       // the transmitter stops waiting for CTS
  // The protocol selection menu line of an external row is rebuilt (available) or hidden (not).
  std::function<void(int row, const ProtocolRow& entry, bool available)> protocolRowChanged;
  std::function<void()> restartBlanker;     // the blanker's reference time becomes now
  std::function<void()> closeLog;           // the next log entry reopens the file under LO
  std::function<void()> resetEmulatorRegion;  // scrolling region = whole screen, origin mode off
};

// Wired once at start-up by the program; the default for every NormalizeSettings call.
extern NormalizeHooks normalizeHooks;

void NormalizeSettings(ConfigRecord& cfg, DerivedSettings& derived, const NormalizeHooks& hooks = normalizeHooks);

// VT is trimmed and upper-cased in place; derived.emulationMode follows it. Called whenever VT is loaded
// or edited (the loader, the setup menu, the script language).
void RecomputeEmulationMode(ConfigRecord& cfg, DerivedSettings& derived);

// The NonHayesFormatCommands slot for the data format: (DA - 7) x 4 + PA. Data bits other than 7 count
// as 8 and a parity outside 0..3 as none, so the slot is always 0..7.
std::uint8_t DataFormatIndex(const ConfigRecord& cfg);

// A speed as the port takes it: 19, 38 and 115 stand for 19200, 38400 and 115200; 0 when not accepted.
std::int32_t AcceptedSpeed(std::int32_t speed);

}  // namespace zx::config

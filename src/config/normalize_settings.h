// Cleaning and checking the settings and recomputing the values derived from them.
#pragma once

#include <cstdint>

#include "config/config_record.h"

namespace zx::config {

// Also restarts what follows the settings: the transmitter's CTS wait, the blanker, the log file, the
// emulator's scrolling region, the protocol menu lines. On a PCjr (model byte FD) only COM1 and COM2 exist.
void NormalizeSettings(ConfigRecord& cfg, DerivedSettings& derived, bool pcjr);

// VT is trimmed and upper-cased in place; derived.emulationMode follows it. Called whenever VT is loaded
// or edited (the loader, the setup menu, the script language).
void RecomputeEmulationMode(ConfigRecord& cfg, DerivedSettings& derived);

// The NonHayesFormatCommands slot for the data format: (DA - 7) x 4 + PA. Data bits other than 7 count
// as 8 and a parity outside 0..3 as none, so the slot is always 0..7.
std::uint8_t DataFormatIndex(const ConfigRecord& cfg);

// A speed as the port takes it: 19, 38 and 115 stand for 19200, 38400 and 115200; 0 when not accepted.
std::int32_t AcceptedSpeed(std::int32_t speed);

}  // namespace zx::config

// The settings a machine starts with before ZX.CNF is read.
#pragma once

#include <string>

#include "config/config_record.h"

namespace zx::config {

struct DefaultPaths {
  std::string startDir;    // the directory current at start-up, as DOS reports it
  std::string programDir;  // from ZXPATH, already normalised; empty when ZXPATH was not usable
  bool monochrome = false;  // video mode 7
  bool pcjr = false;        // machine model byte 0xFD
};

// Fills cfg with the defaults for this machine: the colour table of the video mode, DM "SLOW" on a PCjr,
// DP, CP and LO set to the program directory. Returns the program directory in force: paths.programDir,
// or when that is empty the start-up directory normalised as a path.
std::string InitDefaults(ConfigRecord& cfg, const DefaultPaths& paths);

}  // namespace zx::config

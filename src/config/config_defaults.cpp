/*
 * Builds the start-up settings record and settles which program directory is in force: the given
 * one, or a normalised copy of the start-up directory.
 */
#include "config/config_defaults.h"

#include "config/text_rules.h"

namespace zx::config {

namespace {

void UseMonochromeColours(ConfigRecord& cfg) {
  cfg.FG = 7;
  cfg.BG = 0;
  cfg.WF = 15;
  cfg.WB = 0;
  cfg.WR = 7;
  cfg.WS = 0;
  cfg.WU = 0;
  cfg.WV = 7;
  cfg.HF = 15;
  cfg.HB = 0;
  cfg.OF = 7;
  cfg.OB = 0;
  cfg.TF = 0;
  cfg.TB = 7;
  cfg.DU = 0;
  cfg.DV = 7;
  cfg.CR = 11;
  cfg.CF = 2;
}

}  // namespace

std::string InitDefaults(ConfigRecord& cfg, const DefaultPaths& paths) {
  // Resets the whole record, tables included, so it must precede the machine-specific changes
  // below, which it would wipe out.
  cfg = ConfigRecord{};
  if (paths.monochrome) UseMonochromeColours(cfg);
  if (paths.pcjr) cfg.DM = "SLOW";

  std::string programDir = paths.programDir;
  if (programDir.empty()) {
    programDir = paths.startDir;
    NormalizePath(programDir);
  }
  cfg.DP = programDir;
  cfg.CP = programDir;
  cfg.LO = programDir;
  return programDir;
}

}  // namespace zx::config

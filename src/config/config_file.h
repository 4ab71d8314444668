// Loading and saving the current configuration file through the program's file layer.
#pragma once

#include <string>
#include <string_view>

#include "config/config_record.h"

namespace zx::config {

enum class ReadResult { Read, Missing, Failed };

// The file layer as the settings see it. Names are bare file names in the program directory; the
// implementation builds ProgramPath(name) and does its own retrying and error reporting.
class ConfigFileIo {
 public:
  virtual ~ConfigFileIo() = default;
  // The whole file. Missing: it does not exist (no message). Failed: it exists but could not be read
  // (locked past the retries, or another error, already reported).
  virtual ReadResult Read(const std::string& name, std::string& text) = 0;
  // Replaces the file by text; false when it could not be written (already reported). On failure the old
  // file should be left as it was.
  virtual bool Write(const std::string& name, std::string_view text) = 0;
};

// configFileName := name; the file is read into `settings` (a VT line recomputes derived.emulationMode).
// A missing file is created from the record as it stands; this node's LAN record then says "TERMINAL
// MODE". Never fails.
void LoadConfig(std::string_view name, ConfigFileIo& io);

// Writes every setting of `settings` to configFileName, replacing the file. 0 when written, 1 when not.
int SaveConfig(ConfigFileIo& io);

}  // namespace zx::config

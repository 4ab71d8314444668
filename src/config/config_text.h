// ZX.CNF as text: applying the lines of a file to a record, and writing a record as a whole file.
// No file access here; config_file.h reads and writes the file through the file layer.
#pragma once

#include <string>
#include <string_view>

#include "config/config_record.h"

namespace zx::config {

// Longest line the loader looks at; the rest of a longer line is skipped.
constexpr std::size_t kConfigLineMax = 254;

// Applies one ZX.CNF text (the file's bytes: CR LF or LF lines, anything at all) to cfg. Lines of the form
// KK=value; unknown keys and malformed lines are ignored. A VT line recomputes derived.emulationMode.
void ApplyConfigText(ConfigRecord& cfg, std::string_view text, DerivedSettings& derived);

// Applies one line (without its line end) to cfg.
void ApplyConfigLine(ConfigRecord& cfg, std::string_view line, DerivedSettings& derived);

// The whole file: every setting in the fixed key order, each line ending in CR LF.
std::string FormatConfigText(const ConfigRecord& cfg);

}  // namespace zx::config

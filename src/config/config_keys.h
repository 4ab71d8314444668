// The named keys of ZX.CNF: for each, the setting it addresses and how its value is read and written.
// The tables addressed by key families (E rows, S and P slots, RC rows) are handled beside this table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_record.h"

namespace zx::config {

enum class KeyKind : std::uint8_t { Int16, Int32, Text, Char, DialIndicator };

struct NamedKey {
  char key[3];
  KeyKind kind;
  std::size_t max = 0;                          // Text, DialIndicator: longest kept value
  std::int16_t ConfigRecord::*int16 = nullptr;  // Int16
  std::int32_t ConfigRecord::*int32 = nullptr;  // Int32
  std::string ConfigRecord::*text = nullptr;    // Text
  char ConfigRecord::*character = nullptr;      // Char
  int slot = 0;                                 // DialIndicator: index into DialIndicatorTable
};

// The entry for a two-letter key, or nullptr. Keys are compared as given (callers upper-case them).
const NamedKey* FindNamedKey(std::string_view key);

}  // namespace zx::config

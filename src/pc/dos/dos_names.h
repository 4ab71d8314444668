// DOS name rules on a host tree: which characters a name may hold, wildcard matching, and the packed
// date and time of directory entries.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/clock.h"

namespace zx::pc::dos {

// In-memory limits, raised above the 8.3 world so that host paths fit.
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxName = 255;

// A name component DOS would accept: no control characters, none of < > | " : and no wildcards
// unless `wildcards` (a search pattern).
bool IsValidNameComponent(std::string_view name, bool wildcards);

// DOS wildcard match, case-insensitive: "*" any run, "?" one character (or none at the end of the
// name or extension), "*.*" and "*" everything, "NAME.*" also NAME without an extension.
bool WildcardMatch(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view name);

// Packed date ((year - 1980) << 9 | month << 5 | day) and time (hour << 11 | minute << 5 | second / 2).
std::uint16_t PackDate(const DateTime& t);
std::uint16_t PackTime(const DateTime& t);
DateTime UnpackDateTime(std::uint16_t date, std::uint16_t time);

}  // namespace zx::pc::dos

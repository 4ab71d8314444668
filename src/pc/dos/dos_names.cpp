/*
 * Checks names against DOS rules, matches them against search patterns, and converts calendar
 * times to and from the packed words of directory entries. The functions keep no state and touch
 * no files. WildcardMatch answers the match-everything patterns itself and leaves the others to
 * the recursive Match.
 */
#include "pc/dos/dos_names.h"

namespace zx::pc::dos {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Match(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    const char c = p.front();
    if (c == '*') {
      while (!p.empty() && p.front() == '*') p.remove_prefix(1);
      if (p.empty()) return true;
      // Tries the rest of the pattern at each position, the empty end of the name included, so "*"
      // may also stand for nothing.
      for (std::size_t k = 0; k <= n.size(); ++k)
        if (Match(p, n.substr(k))) return true;
      return false;
    }
    if (c == '?') {
      // One character, or none where the name or its extension ends.
      if (!n.empty() && n.front() != '.' && Match(p.substr(1), n.substr(1))) return true;
      if (n.empty() || n.front() == '.') {
        p.remove_prefix(1);
        continue;
      }
      return false;
    }
    if (c == '.' && n.empty()) {
      // "NAME.*" and "NAME.???" match NAME without an extension.
      return p.substr(1).find_first_not_of("*?") == std::string_view::npos;
    }
    if (n.empty() || Upper(c) != Upper(n.front())) return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

}  // namespace

bool IsValidNameComponent(std::string_view name, bool wildcards) {
  if (name.empty() || name.size() > kMaxName) return false;
  for (const char ch : name) {
    // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case '<': case '>': case '|': case '"': case ':': case '\\': case '/': return false;
      case '*': case '?':
        if (!wildcards) return false;
        break;
      default: break;
    }
  }
  return true;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  return Match(pattern, name);
}

std::uint16_t PackDate(const DateTime& t) {
  if (t.year < 1980) return (1 << 5) | 1;
  // The year has seven bits, so later years stay at 2107; dates before 1980 became 1 January 1980
  // above.
  const int year = t.year > 2107 ? 127 : t.year - 1980;
  return static_cast<std::uint16_t>((year << 9) | (t.month << 5) | t.day);
}

std::uint16_t PackTime(const DateTime& t) {
  if (t.year < 1980) return 0;
  // Seconds are kept in steps of two: 59 is stored as 29 and unpacks as 58.
  return static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

DateTime UnpackDateTime(std::uint16_t date, std::uint16_t time) {
  DateTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 0x0F;
  t.day = date & 0x1F;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 0x3F;
  t.second = (time & 0x1F) * 2;
  return t;
}

}  // namespace zx::pc::dos

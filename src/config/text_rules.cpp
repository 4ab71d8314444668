/*
 * Works on plain bytes with ASCII range tests instead of locale tables, so the result does not
 * depend on the C locale. TrimUpper and NormalizePath build on the trimming and upper-casing steps
 * and edit the caller's string in place, while the numeric helpers keep a value inside 32 or 16
 * bits.
 */
#include "config/text_rules.h"

#include <limits>

namespace zx::config {

namespace {

bool IsSpaceForNumber(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void TrimBlanks(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  // The check above proved there is a non-blank character, so the search from the end cannot fail
  // here.
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, first);
}

void UpperCase(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void TrimUpper(std::string& text) {
  TrimBlanks(text);
  UpperCase(text);
}

std::int32_t LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpaceForNumber(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // "-2147483649" is held at 2147483648 and negates to the lowest 32-bit value; without the sign
    // it becomes 2147483647.
    if (value > kLimit + 1) value = kLimit + 1;  // keeps the sum bounded; saturated below
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value > kLimit ? kLimit : value);
}

std::int16_t Cut16(std::int32_t n) {
  // 40000 comes out as -25536 and 65535 as -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(n) & 0xFFFFu));
}

void NormalizePath(std::string& path) {
  TrimUpper(path);
  // The backslash goes before the length test, so "c\" becomes "C" and then "C:".
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.size() == 1) path += ':';
}

bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void SanitizeName(std::string& text) {
  for (char& c : text) {
    if (!IsAsciiLetterOrDigit(c) && c != '$' && c != '&' && c != '-' && c != '_') c = '_';
  }
}

std::string Bounded(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

}  // namespace zx::config

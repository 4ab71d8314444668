// Small text rules the settings code applies: blank trimming, ASCII upper-casing, the leading decimal
// number of a value and the path form of the path settings. Bytes above 127 (code page 437) pass unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zx::config {

void TrimBlanks(std::string& text);
void UpperCase(std::string& text);
void TrimUpper(std::string& text);

// Leading blanks, an optional sign, digits; 0 when there are none. Saturates at the 32-bit range.
std::int32_t LeadingNumber(std::string_view text);

// The low 16 bits of n, as a 16-bit setting keeps it.
std::int16_t Cut16(std::int32_t n);

// Trim, upper-case, drop one trailing backslash, and append ":" to a lone drive letter.
void NormalizePath(std::string& path);

bool IsAsciiLetterOrDigit(char c);

// Characters other than letters, digits, "$", "&", "-" and "_" become "_".
void SanitizeName(std::string& text);

// At most max characters of text.
std::string Bounded(std::string_view text, std::size_t max);

}  // namespace zx::config

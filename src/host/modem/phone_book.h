// The modem's phone book: MODEM.PHN in the program directory maps the numbers the dialer dials to
// network addresses. One entry a line, "NUMBER ADDRESS"; blank lines and lines starting with ';' or '#'
// are comments; the address is the last word of the line. Punctuation in numbers ("555-1234",
// "(555) 1234") is ignored on both sides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zx::host::modem {

inline constexpr const char* kPhoneBookFile = "MODEM.PHN";

// The digits, '*' and '#' of a number.
std::string NormalizeNumber(std::string_view number);

// The address for `number` in the text of a phone book; the first matching line wins.
std::optional<std::string> LookUpNumber(std::string_view bookText, std::string_view number);

// Reads MODEM.PHN from `programDir` (the name matched without regard to case) and looks `number` up.
std::optional<std::string> LookUpInPhoneBook(const std::string& programDir, std::string_view number);

}  // namespace zx::host::modem

// Splits the text after "AT" into commands. Only the shape is checked here (letters, numbers, S-register
// forms, the dial string); which commands exist and which values they take is the modem's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx::host::modem {

struct HayesCommand {
  enum class Kind { kPlain, kSetRegister, kQueryRegister, kDial, kSetText, kQueryText };
  Kind kind = Kind::kPlain;
  char prefix = 0;     // '&' or '*' for the extended sets, else 0
  char letter = 0;     // upper case
  int number = 0;      // the argument (0 when absent); the register for S
  bool hasNumber = false;
  int value = 0;       // S n = value
  std::string dial;    // D: the rest of the line as typed
  std::string text;    // *T: the name up to the next blank, upper-cased
  friend bool operator==(const HayesCommand&, const HayesCommand&) = default;
};

// Blanks between commands are skipped. A malformed line gives nothing.
std::optional<std::vector<HayesCommand>> LexCommandLine(std::string_view line);

}  // namespace zx::host::modem

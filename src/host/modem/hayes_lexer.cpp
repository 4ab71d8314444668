/*
 * Scans a command line from left to right into HayesCommand records, one per letter with its
 * argument, so "E1V1&C1" gives three. One index moves through the line, and each branch leaves it
 * just past what it consumed. The first malformed piece discards the whole line, including
 * commands already read, so a caller never sees half a line.
 */
#include "host/modem/hayes_lexer.h"

#include <cctype>

namespace zx::host::modem {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A terminal-type name: letters, digits and - . _ + /
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '+' || c == '/';
}

// Up to 3 digits, as the modem keeps registers and arguments in a byte; more is malformed.
bool ReadNumber(std::string_view line, std::size_t& i, int& value, bool& present) {
  // No digits at all is still success, with value 0 and present false; only a fourth digit fails.
  // Values up to 999 pass, so the caller must check the range.
  value = 0;
  present = false;
  std::size_t digits = 0;
  while (i < line.size() && IsDigit(line[i])) {
    if (++digits > 3) return false;
    value = value * 10 + (line[i] - '0');
    present = true;
    ++i;
  }
  return true;
}

}  // namespace

std::optional<std::vector<HayesCommand>> LexCommandLine(std::string_view line) {
  std::vector<HayesCommand> out;
  std::size_t i = 0;
  // Starts at 0 for each line, so the register named last does not carry over. In "S7=30S?" the
  // query reads register 7.
  int lastRegister = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    HayesCommand cmd;
    if (c == '*') {
      // *T name sets a text, *T? shows it; the name runs to the next blank.
      cmd.prefix = '*';
      if (++i >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i]))) return std::nullopt;
      cmd.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
      if (i < line.size() && line[i] == '?') {
        ++i;
        cmd.kind = HayesCommand::Kind::kQueryText;
      } else {
        while (i < line.size() && IsNameChar(line[i]))
          cmd.text += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
        // The name must end at a blank or the end of the line: "*TVT100" gives text "VT100", while
        // "*TVT100&C1" is malformed.
        if (cmd.text.empty() || (i < line.size() && line[i] != ' ')) return std::nullopt;
        cmd.kind = HayesCommand::Kind::kSetText;
      }
      out.push_back(std::move(cmd));
      continue;
    }
    if (c == '&') {
      cmd.prefix = '&';
      if (++i >= line.size()) return std::nullopt;
      c = line[i];
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    cmd.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ++i;
    // A plain D takes the rest of the line, so nothing after it is read as a command. &D has a
    // prefix and goes on as an ordinary command with a number.
    if (cmd.prefix == 0 && cmd.letter == 'D') {
      cmd.kind = HayesCommand::Kind::kDial;
      cmd.dial = std::string(line.substr(i));
      out.push_back(std::move(cmd));
      return out;
    }
    if (!ReadNumber(line, i, cmd.number, cmd.hasNumber)) return std::nullopt;
    if (cmd.prefix == 0 && cmd.letter == 'S') {
      if (!cmd.hasNumber) cmd.number = lastRegister;  // "S=5" and "S?" use the register named last
      lastRegister = cmd.number;
      cmd.hasNumber = true;
      if (i < line.size() && line[i] == '=') {
        ++i;
        bool present = false;
        // A missing value is accepted as 0, so "S7=" sets register 7 to 0.
        if (!ReadNumber(line, i, cmd.value, present)) return std::nullopt;
        cmd.kind = HayesCommand::Kind::kSetRegister;
      } else if (i < line.size() && line[i] == '?') {
        ++i;
        cmd.kind = HayesCommand::Kind::kQueryRegister;
      } else {
        return std::nullopt;
      }
    }
    out.push_back(std::move(cmd));
  }
  return out;
}

}  // namespace zx::host::modem

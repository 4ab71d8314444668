// The functions of assignments (V1 ADD %2 5): texts and 16-bit integers.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/interpreter.h"

namespace zx::script {
namespace {

// A number at the start of a text, as a 16-bit integer; no number is 0.
std::int16_t Number(const std::string& text) {
  // The cast keeps the low 16 bits, so 40000 reads as -25536.
  return static_cast<std::int16_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Results share one form: wrapped to 16 bits, then zero-filled to six places with the sign
// counted, so 7 gives 000007 and -5 gives -00005.
std::string Integer(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", static_cast<int>(static_cast<std::int16_t>(value)));
  return text;
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, so bytes above 127 pass through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Hours from the start, minutes after the colon. A time text (" 9:45") has its minutes at the fourth
// character; a typed time ("9:45") has them after its colon, so the colon is what counts.
int Minutes(const std::string& time) {
  // Five characters hold hh:mm, so the seconds of 12:45:30 are dropped.
  const std::string t = time.substr(0, 5);
  const int hours = std::atoi(t.c_str());
  const std::size_t colon = t.find_first_of(":.,");
  const int minutes = colon == std::string::npos ? 0 : std::atoi(t.c_str() + colon + 1);
  return hours * 60 + minutes;
}

}  // namespace

// Operands come from token 2 onwards and the result goes to value. Names must match exactly, in
// capitals; an unknown one returns false and leaves value alone.
bool RunFunction(std::string_view name, std::string& value) {
  const std::string& a = state.tokens[2];
  const std::string& b = state.tokens[3];
  const std::string& c = state.tokens[4];
  if (name == "POS") {
    if (a.empty()) {
      value = Integer(1);
    } else {
      // Both sides are raised to capitals, so case is ignored; positions count from 1, and 0 means
      // not found. "lo" in "HELLO" gives 000004.
      const std::size_t at = Upper(b).find(Upper(a));
      value = Integer(at == std::string::npos ? 0 : static_cast<int>(at) + 1);
    }
  } else if (name == "VAL") {
    value = Integer(Number(a));
  } else if (name == "STR") {
    char text[128];
    // The value is cut to 80 characters, so no wider field is needed.
    const int width = std::clamp<int>(Number(b), -80, 80);
    // A negative width aligns left: 5 in width 4 is padded in front, in width -4 behind.
    std::snprintf(text, sizeof text, "%*d", width, static_cast<int>(Number(a)));
    value = std::string(text).substr(0, 80);
  } else if (name == "RIGHT") {
    int n = Number(b);
    if (n > 80) n = 80;
    // A count below 1 or beyond the text returns the whole text; 3 of "HELLO" gives "LLO".
    value = n < 1 || n > static_cast<int>(a.size()) ? a : a.substr(a.size() - static_cast<std::size_t>(n));
  } else if (name == "COPY") {
    int position = Number(b);
    const int length = Number(c);
    if (position > 80) position = 80;
    // A start outside the text returns it whole, while a length below 1 gives an empty result.
    // Start 2, length 3 of "HELLO" gives "ELL".
    if (position < 1 || position > static_cast<int>(a.size())) {
      value = a;
    } else if (length < 1) {
      value.clear();
    } else {
      value = a.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(length));
    }
  } else if (name == "ADD") {
    value = Integer(Number(a) + Number(b));
  } else if (name == "SUB") {
    value = Integer(Number(a) - Number(b));
  } else if (name == "MUL") {
    // The product is formed as an int and wrapped by Integer: 300 times 200 gives -5536.
    value = Integer(Number(a) * Number(b));
  } else if (name == "DIV") {
    const int divisor = Number(b);
    value = Integer(divisor == 0 ? 0 : Number(a) / divisor);
  } else if (name == "TRIM") {
    const std::size_t first = a.find_first_not_of(' ');
    // A text of blanks only has no first character, and substr would throw on npos.
    value = first == std::string::npos ? "" : a.substr(first, a.find_last_not_of(' ') - first + 1);
  } else if (name == "CONCAT") {
    value.clear();
    for (int i = 2; i < kTokens && !state.tokens[i].empty(); ++i) {
      // Tokens are joined whole or not at all; the first that would pass 79 characters ends the
      // joining.
      if (value.size() + state.tokens[i].size() > 79) break;
      value += state.tokens[i];
    }
  } else if (name == "LEN") {
    value = Integer(static_cast<int>(a.size()));
  } else if (name == "TDIFF") {
    // The difference is signed: " 9:45" less "10:05" is 585 - 605, or -00020.
    value = Integer(Minutes(a) - Minutes(b));
  } else if (name == "UPPER") {
    value = Upper(a);
  } else if (name == "LOWER") {
    value = a;
    for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  } else if (name == "PAD") {
    const int n = Number(b);
    const int m = n < 0 ? -n : n;
    const char fill = c.empty() ? ' ' : c[0];
    std::string padding;
    if (m <= 80 && static_cast<int>(a.size()) < m) padding.assign(static_cast<std::size_t>(m) - a.size(), fill);
    // A negative width pads in front: 7 with width -3 and fill 0 gives 007.
    value = (n < 0 ? padding + a : a + padding).substr(0, 80);
  } else {
    return false;
  }
  return true;
}

}  // namespace zx::script

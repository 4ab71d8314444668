// libFuzzer target for the script line: the tokenizer on raw bytes, then the %-substitution with
// variables taken from the input. System names (%TIME, %DCD...) read the machine, so the letter after
// a "%" is made a digit: variable references, "%%" and long expansions are what is searched here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::script;
  const std::string input(reinterpret_cast<const char*>(data), size);
  Tokenize(input);
  for (const std::string& token : state.tokens)
    if (token.size() > kTokenMax) __builtin_trap();

  state = ScriptState{};
  std::size_t at = 0;
  for (int n = 0; n < kVariables && at < input.size(); ++n) {
    const std::size_t end = input.find('\n', at);
    const std::string value = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    StoreVariable(n, value, (value.size() & 1) != 0);
    if (state.vars[n].size() > kValueMax + 2) __builtin_trap();
    at = end == std::string::npos ? input.size() : end + 1;
  }
  // Never a SHELL line: that one hands values to the machine's environment.
  std::string line = "X " + input.substr(at, kLineMax - 2);
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    if (line[i] == '%' && ((line[i + 1] | 0x20) >= 'a' && (line[i + 1] | 0x20) <= 'z')) line[i + 1] = '1';
  const std::size_t before = line.size();
  ExpandLine(line);
  // A substitution is made only while the line stays below 256 characters.
  if (line.size() >= kExpandedMax && line.size() > before) __builtin_trap();
  return 0;
}

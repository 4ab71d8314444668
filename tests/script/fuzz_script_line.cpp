// libFuzzer target for the script line: the tokenizer on raw bytes, then the %-substitution with
// variables taken from the input. System names (%TIME, %DCD...) read the machine, so there is one, in
// virtual time and with nothing on its ports.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/workstation.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "script/interpreter.h"

namespace {

zx::host::Workstation& Station() {
  static zx::pc::VirtualClock clock;
  static zx::host::Workstation station(clock, &clock);
  return station;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx::script;
  zx::pc::SetCurrentMachine(&Station().machine());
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
  const std::size_t before = line.size();
  ExpandLine(line);
  // A substitution is made only while the line stays below 256 characters.
  if (line.size() >= kExpandedMax && line.size() > before) __builtin_trap();
  return 0;
}

// libFuzzer entry point for the ZX.CNF reader and writer. Not part of the default build (the test glob
// takes *_test.cpp only). Build and run from the source root:
//   clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -Isrc tests/config/fuzz_config.cpp \
//     $(ls src/config/*.cpp | grep -v window_texts.cpp) src/foundation/crc16.cpp -o /tmp/fuzz_config
//   /tmp/fuzz_config -max_total_time=60
// Each input is loaded over the defaults; the checks of LoadPropertyViolation must hold for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string violation = zx::config::testing::LoadPropertyViolation(input);
  if (!violation.empty()) {
    std::fprintf(stderr, "ZX.CNF property broken: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}

// libFuzzer target: arbitrary bytes as what a sender sends, to each internal receiver in turn (the
// first byte picks the protocol).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "transfer/receiver_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/zx-fuzz-receiver-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern)) / "recv";
  }();
  std::filesystem::create_directories(dir);
  zx::testing::ReceiveFromBytes("ABDEFGIK"[data[0] % 8], std::span(data + 1, size - 1), dir.string() + "/");
  std::filesystem::remove_all(dir);
  return 0;
}

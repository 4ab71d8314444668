// libFuzzer entry point for the ZX.WIN reader. Not part of the default build (the test glob takes
// *_test.cpp only). Build and run from the source root:
//   clang++ -std=c++20 -g -fsanitize=fuzzer,address,undefined -Isrc tests/config/fuzz_window_texts.cpp \
//     src/config/window_text_format.cpp src/foundation/crc16.cpp -o /tmp/fuzz_window_texts
//   /tmp/fuzz_window_texts -max_total_time=60
// The input is read as the program reads the file (CR LF as LF, Ctrl-Z ends it, lines cut at 8 KB);
// every section must fit its block, and a file rewritten with the check values it gives must read
// back intact with the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/window_text_format.h"

namespace {

namespace zxwin = zx::config::zxwin;
constexpr std::size_t kLineCap = 2 * zxwin::kBlockBytes;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "ZX.WIN property broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zxwin::SectionReader reader, rewritten;
  std::string line, again;
  bool truncated = false;
  auto endLine = [&] {
    const bool inside = reader.inSection();
    const zxwin::SectionReader::Kind kind = reader.Line(line, truncated);
    // The same line with the check value the reader computed, for the read-back below.
    again += (inside && kind == zxwin::SectionReader::Kind::kClosing) ? zxwin::ClosingLine(line, reader.lastCheck()) : line;
    again += '\n';
    line.clear();
    truncated = false;
  };
  for (std::size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == 0x1A) break;
    if (c == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
    if (c == '\n') {
      endLine();
      continue;
    }
    if (line.size() < kLineCap) line += c; else truncated = true;
  }
  if (!line.empty()) endLine();
  reader.End();
  for (int n = 0; n < zxwin::kSections; ++n)
    if (reader.section(n)) Check(reader.section(n)->size() <= zxwin::kMaxStored, "a section larger than its block");
  // Read back: every section closed by an at-sign line now carries its own check value.
  std::size_t start = 0;
  for (std::size_t end; (end = again.find('\n', start)) != std::string::npos; start = end + 1)
    rewritten.Line(std::string_view(again).substr(start, end - start), false);
  rewritten.End();
  for (int n = 0; n < zxwin::kSections; ++n) Check(rewritten.section(n) == reader.section(n), "texts differ after rewriting");
  return 0;
}

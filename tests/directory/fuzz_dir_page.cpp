// libFuzzer target for the .DIR page reader: any bytes as the directory file are opened, counted and
// read page by page (and one page past the end); a damaged or foreign file is refused, a good one
// reads with every text terminated and free slots past its end. Built by the ZX_FUZZ option; the
// seeded random files of phone_directory_test.cpp run the same checks in every build.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/config_record.h"
#include "core/sounds.h"
#include "directory/page_reader_check.h"
#include "directory/phone_directory.h"
#include "host/term/us_keyboard.h"
#include "host/workstation.h"
#include "pc/pc.h"

namespace {

zx::pc::VirtualClock& Clock() {
  static zx::pc::VirtualClock clock;
  return clock;
}

zx::host::Workstation& Station() {
  static zx::host::Workstation station(Clock(), &Clock());
  return station;
}

// C: on a scratch directory of its own; the directory named ZX.DIR there.
const std::string& Scratch() {
  static const std::string dir = [] {
    zx::host::Workstation& station = Station();
    char pattern[] = "/tmp/zx-fuzz-dir-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    std::string path = made != nullptr ? made : "/tmp";
    station.machine().dos().Mount('C', path);
    zx::pc::SetCurrentMachine(&station.machine());
    zx::core::quiet = true;
    return path;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx;
  const std::string& dir = Scratch();
  config::settings.DP = "C:";
  config::settings.PD = "ZX";
  directory::ResetDirectoryState();
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::ofstream(dir + "/ZX.DIR", std::ios::binary | std::ios::trunc) << file;
  // A file too short for its header is offered for replacing: the answer is no.
  if (size < 128) {
    if (auto n = host::StrokeForAscii('n')) Station().machine().keyboard().Press(*n);
  }
  const std::string broken = directory::CheckPageReader(file);
  if (!broken.empty()) {
    std::fprintf(stderr, "page reader: %s\n", broken.c_str());
    std::abort();
  }
  directory::ResetDirectoryState();
  return 0;
}

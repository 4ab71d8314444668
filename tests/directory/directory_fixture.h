// A machine in virtual time with the phone directory in C:\, and helpers that write .DIR files byte
// by byte, as another program (or a damaged disk) would.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "config/config_record.h"
#include "directory/phone_directory.h"
#include "foundation/foundation_fixture.h"
#include "host/term/us_keyboard.h"

namespace zx::directory::testing {

using Bytes = std::string;

// A header as this program writes it.
inline Bytes Header() {
  Bytes h(kHeaderSize, '\0');
  std::memcpy(h.data() + 2, kSignature, sizeof kSignature);
  return h;
}

inline Bytes EntryBytes(const DirEntry& e) { return Bytes(reinterpret_cast<const char*>(&e), sizeof e); }

// An entry in use with every field filled to its longest text and every number and reserved byte set,
// from `seed`.
inline DirEntry FullEntry(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto letter = [&] { return static_cast<char>('!' + rng() % 90); };
  DirEntry e;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&e);
  for (int i = 0; i < kEntrySize; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
  e.freeFlag = 0;
  e.mark = (seed & 1) != 0 ? kMarked : kUnmarked;
  auto fill = [&](char* field, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) field[i] = letter();
    field[size - 1] = '\0';
  };
  fill(e.name, sizeof e.name);
  fill(e.hours, sizeof e.hours);
  fill(e.password, sizeof e.password);
  fill(e.phone, sizeof e.phone);
  fill(e.lastDate, sizeof e.lastDate);
  fill(e.lastTime, sizeof e.lastTime);
  fill(e.logonScript, sizeof e.logonScript);
  fill(e.comment1, sizeof e.comment1);
  fill(e.comment2, sizeof e.comment2);
  fill(e.pcpCity, sizeof e.pcpCity);
  // The dialing script may fill its field: the terminator rule leaves it open.
  for (char& c : e.dialingScript) c = letter();
  return e;
}

class DirectoryTest : public zx::testing::VirtualMachineTest {
 protected:
  DirectoryTest() {
    config::settings = config::ConfigRecord{};
    config::settings.DP = "C:";
    config::settings.PD = "ZX";
    ResetDirectoryState();
  }
  ~DirectoryTest() override { ResetDirectoryState(); }

  std::string HostPath(const std::string& name = "ZX.DIR") const { return dir_ / ("c/" + name); }
  void WriteFile(const Bytes& bytes, const std::string& name = "ZX.DIR") const {
    std::ofstream(HostPath(name), std::ios::binary) << bytes;
  }
  Bytes ReadFile(const std::string& name = "ZX.DIR") const {
    std::ifstream in(HostPath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name = "ZX.DIR") const { return std::filesystem::exists(HostPath(name)); }
  void Type(const std::string& text) {
    for (char c : text)
      if (auto s = host::StrokeForAscii(static_cast<std::uint8_t>(c))) machine_.keyboard().Press(*s);
  }
};

}  // namespace zx::directory::testing

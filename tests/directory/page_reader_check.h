// The page reader's promises for any file: a wrong or damaged one is refused, a good one reads with
// every text terminated, free slots past the end, and the page count its length gives.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "directory/phone_directory.h"

namespace zx::directory {

// Opens the directory (already written as `file`) and reads every page and one past the end; returns
// what broke, or "".
inline std::string CheckPageReader(const std::string& file) {
  const bool good = file.size() >= static_cast<std::size_t>(kHeaderSize) &&
                    std::memcmp(file.data() + 2, kSignature, sizeof kSignature) == 0;
  const int opened = OpenPhoneDirectory(false);
  if (opened != (good ? 1 : 0)) return "open gave " + std::to_string(opened);
  if (!good) return dir.dirOpen ? "refused but open" : "";
  const long entriesBytes = static_cast<long>(file.size()) - kHeaderSize;
  const int pages = DirPageCount();
  if (pages != static_cast<int>((entriesBytes + kPageBytes - 1) / kPageBytes)) return "page count";
  for (int p = 0; p <= pages; ++p) {
    ReadDirPage(p);
    for (int i = 0; i < kSlots; ++i) {
      const auto* raw = reinterpret_cast<const std::uint8_t*>(&dirPage[i]);
      for (int at : {32, 44, 75, 114, 123, 129, 150, 186, 230, 239})
        if (raw[at] != 0) return "terminator " + std::to_string(at);
      const long offset = static_cast<long>(p) * kPageBytes + static_cast<long>(i) * kEntrySize;
      if (offset >= entriesBytes && dirPage[i].freeFlag != 1) return "slot past the end in use";
    }
    LoadCallTarget(p % kSlots);
    if (std::strlen(callTarget.dialingScript) > 13) return "dialing script";
  }
  ClosePhoneDirectory();
  return "";
}

}  // namespace zx::directory

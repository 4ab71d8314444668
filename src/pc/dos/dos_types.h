// The types and constants of the DOS services that the program sees: open modes, attributes, the disk
// transfer area, the critical-error and Ctrl-Break handlers, the handle table's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx::pc::dos {

constexpr int kHandles = 20;                 // entries of the process handle table
constexpr std::uint8_t kUnusedHandle = 0xFF;  // a handle table entry that is free
constexpr int kStandardEntries = 5;          // CON in, CON out, CON err, AUX, PRN

// Open modes: access in bits 0-2, sharing in bits 4-6, as function 3Dh takes them.
namespace mode {
constexpr int kRead = 0x00, kWrite = 0x01, kReadWrite = 0x02;
constexpr int kCompatibility = 0x00, kDenyAll = 0x10, kDenyWrite = 0x20, kDenyRead = 0x30,
              kDenyNone = 0x40;
}  // namespace mode

namespace attr {
constexpr std::uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolume = 0x08,
                       kDirectory = 0x10, kArchive = 0x20;
}

// The disk transfer area of find first / find next: the search state and the entry found.
struct Dta {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0, date = 0;
  std::uint32_t size = 0;
  std::string name;  // host spelling; long names pass through
  // Search state, private to the kernel.
  std::vector<Dta> pending;
};

struct DiskFree {
  std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  std::uint64_t freeBytes = 0, totalBytes = 0;
};

struct DosVersion {
  int major = 3, minor = 30;
};

// What INT 24h is told about a device error.
struct CriticalError {
  int code = 0;             // 0 write-protect ... 10 write fault, 11 read fault, 12 general failure
  std::uint16_t flags = 0;  // bit 15 clear: disk error; bit 8 write; bits 9-10 area (3 = data)
  int drive = 0;            // 0 = A
  bool characterDevice = false;
  std::string deviceName;   // 8 characters for a character device
};
enum class CriticalAction { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };
using CriticalErrorHandler = CriticalAction (*)(const CriticalError&);
// INT 23h: returns true to continue the program.
using BreakHandler = bool (*)();

}  // namespace zx::pc::dos

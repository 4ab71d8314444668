/*
 * Rewrites the phone directory file in one of seven orders and drops its free slots on the way.
 * SortDirectory asks for the order, reads the pages through the shared dirPage buffer, collects
 * the used entries in memory, sorts them and writes them to a second file that then takes the
 * directory's name. SortsBefore makes the choice of key and DateKey turns a date into text that
 * compares in time order. The page buffer and the open handle belong to the whole program, so
 * dirPage holds other contents afterwards.
 */
#include "directory/directory_sort.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "foundation/file_access.h"
#include "foundation/memory_check.h"
#include "foundation/print.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/windows.h"

namespace zx::directory {
namespace {

struct MenuRow {
  const char* order;
  const char* key;
};
constexpr MenuRow kMenu[7] = {
    {"ASCENDING", "BBS Name"},       {"ASCENDING", "Phone Number"}, {"ASCENDING", "Date"},
    {"DESCENDING", "Baud Rate"},     {"DESCENDING", "No. of Calls"}, {"DESCENDING", "Elapse Time"},
    {"ASCENDING", "Comment Fields"},
};
constexpr int kFreeAfterLoad = 7;  // kilobytes that must stay free once the entries are loaded

int Compare(const char* a, const char* b) { return std::strcmp(a, b); }  // byte order: case counts

// Compares instead of subtracting, because the difference of two unsigned values would wrap. The
// larger value comes first: 5 against 3 gives -1.
template <typename T>
int CompareDescending(T a, T b) {
  return a > b ? -1 : a < b ? 1 : 0;
}

// Fills with blanks up to the width but keeps the last byte of the buffer for the NUL. The text
// must already end inside the buffer.
void Pad(char* text, std::size_t size, int width) {
  std::size_t n = strnlen(text, size);
  while (static_cast<int>(n) < width && n + 1 < size) text[n++] = ' ';
  text[n] = '\0';
}

}  // namespace

// For example "01-15-99" becomes "19901-15-99" and "01-15-05" becomes "20501-15-05", so the latter
// sorts later. A date without two year digits starts with a blank and comes before both.
std::string DateKey(const DirEntry& e) {
  char date[9] = {};
  std::memcpy(date, e.lastDate, 8);
  Pad(date, sizeof date, 8);
  std::string key;
  const bool digits = date[6] >= '0' && date[6] <= '9' && date[7] >= '0' && date[7] <= '9';
  // Two-digit years: 80..99 are 1980..1999, the rest 2000..2079.
  key += !digits ? ' ' : date[6] >= '8' ? '1' : '2';
  key += date[6];
  key += date[7];
  key += date;
  if (key[3] == ' ') key[3] = '0';
  return key;
}

bool SortsBefore(const DirEntry& a, const DirEntry& b, int choice) {
  int c = 0;
  switch (choice) {
    case 1: c = Compare(a.name, b.name); break;
    case 2: c = Compare(a.phone, b.phone); break;
    case 3: c = DateKey(a).compare(DateKey(b)); break;
    case 4: c = CompareDescending(static_cast<std::uint32_t>(Baud(a)), static_cast<std::uint32_t>(Baud(b))); break;
    case 5: c = CompareDescending(Calls(a), Calls(b)); break;
    case 6: c = CompareDescending(ConnectMinutes(a), ConnectMinutes(b)); break;
    case 7:
      c = Compare(a.comment1, b.comment1);
      if (c == 0) c = Compare(a.comment2, b.comment2);
      break;
    default: return false;
  }
  // Equal keys fall back to the name. Entries equal in that too return false both ways, as the
  // sort needs, and keep their file order.
  if (c == 0) c = Compare(a.name, b.name);
  return c < 0;
}

void SortEntries(std::vector<DirEntry>& entries, int choice) {
  std::stable_sort(entries.begin(), entries.end(),
                   [choice](const DirEntry& a, const DirEntry& b) { return SortsBefore(a, b, choice); });
}

void SortDirectory() {
  // Page and slot numbers held from before would point at other entries once the file is
  // reordered.
  dir.currentPage = 0;
  dir.dialedPage = 0;
  dir.dialedSlot = 0;
  screen::WindowOpen(8, 2, 73, 20, "Phone Directory Sort");
  for (int i = 0; i < 7; ++i) screen::PrintAt(8, 2 * i + 2, "%d.  Sort into %s sequence by %s.", i + 1, kMenu[i].order, kMenu[i].key);
  screen::ShowAt(8, 16, "Which do you want? ");
  char answer[2] = "0";
  screen::PutText(answer);
  screen::GotoXY(screen::WhereX() - 1, screen::WhereY());
  const int end = screen::InputLine(answer, 1, 0, screen::InputEnd::kEnterEscTab);
  // The answer starts as 0, which leaves without sorting. 8 and 9 pass and keep the order, yet the
  // file is still rewritten without its free slots.
  const int choice = answer[0] >= '0' && answer[0] <= '9' ? answer[0] - '0' : 0;
  screen::WindowClose();
  if (end == 27 || choice == 0) return;

  screen::WindowOpen(10, 5, 71, 11, "");
  screen::ShowAt(23, 3, "S O R T I N G ");
  const std::string path = DirectoryFilePath();
  const int handle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kRead));
  if (handle < 0) {
    screen::WindowClose();
    return;
  }
  std::uint8_t header[kHeaderSize];
  const bool headerRead = foundation::ReadBlock(handle, header, kHeaderSize) == kHeaderSize;
  const std::int64_t length = pc::dos::Seek(handle, 0, 2);
  // Only a directory of this format is rewritten: anything else would lose what it holds.
  if (!headerRead || std::memcmp(header + 2, kSignature, sizeof kSignature) != 0 || length <= kHeaderSize) {
    pc::dos::Close(handle);
    if (headerRead && length > kHeaderSize) {
      screen::ShowAt(2, 5, "Not a ZX PULSE 15.10 phone directory.\a");
      foundation::PauseSeconds(5);
    }
    screen::WindowClose();
    return;
  }

  // Every entry in use is loaded, however many: none may be lost when the file is written again.
  const int savedHandle = dir.dirHandle;
  const bool savedOpen = dir.dirOpen;
  dir.dirHandle = handle;
  const int pages = DirPageCount();
  int inUse = 0;
  for (int p = 0; p < pages; ++p) {
    ReadDirPage(p);
    for (const DirEntry& e : dirPage) inUse += InUse(e) ? 1 : 0;
  }
  // The block is never filled; it is held to claim the room the entries take while the free memory
  // is measured. At least one entry is asked for, so the size is never zero.
  std::uint8_t* block = foundation::AllocateFar(static_cast<std::size_t>(std::max(inUse, 1)) * (kEntrySize + 4));
  if (block == nullptr || foundation::FreeMemoryKilobytes() < kFreeAfterLoad) {
    if (block != nullptr) foundation::FreeFar(block);
    dir.dirHandle = savedHandle;
    dir.dirOpen = savedOpen;
    pc::dos::Close(handle);
    screen::ShowAt(2, 5, "Not enough memory!\a");
    foundation::PauseSeconds(5);
    screen::WindowClose();
    return;
  }
  std::vector<DirEntry> entries;
  entries.reserve(static_cast<std::size_t>(inUse));
  for (int p = 0; p < pages; ++p) {
    ReadDirPage(p);
    for (DirEntry e : dirPage) {
      if (!InUse(e)) continue;
      // The padded date and time also go into the rewritten file.
      Pad(e.lastDate, sizeof e.lastDate, 8);
      Pad(e.lastTime, sizeof e.lastTime, 5);
      entries.push_back(e);
    }
  }
  dir.dirHandle = savedHandle;
  dir.dirOpen = savedOpen;
  pc::dos::Close(handle);
  SortEntries(entries, choice);

  // Written beside the directory and put in its place only when whole.
  std::string temporary = path;
  const auto dot = temporary.rfind('.');
  // A dot counts as an extension only after the last backslash: "C:\ZX\A.DIR" gives "C:\ZX\A.$$$",
  // while "C:\ZX.1\A" gives "C:\ZX.1\A.$$$".
  temporary = (dot != std::string::npos && temporary.find('\\', dot) == std::string::npos ? temporary.substr(0, dot) : temporary) + ".$$$";
  const int out = foundation::CreateFile(temporary.c_str());
  bool written = false;
  if (out >= 0) {
    written = foundation::WriteBlock(out, header, kHeaderSize) == kHeaderSize;
    for (std::size_t i = 0; written && i < entries.size(); ++i)
      written = foundation::WriteBlock(out, reinterpret_cast<const std::uint8_t*>(&entries[i]), kEntrySize) == kEntrySize;
    // The close stands first in the condition so that it also runs after a failed write. The old
    // file is deleted only when both succeeded.
    written = foundation::CloseFile(out, temporary.c_str()) >= 0 && written;
    if (!written || pc::dos::Delete(path) < 0) {
      pc::dos::Delete(temporary);
      foundation::ReportFileError("write", path.c_str());
    } else if (pc::dos::Rename(temporary, path) < 0) {
      foundation::ReportFileError("rename", temporary.c_str());  // the sorted entries stay in it
    }
  }
  foundation::FreeFar(block);
  screen::WindowClose();
}

}  // namespace zx::directory

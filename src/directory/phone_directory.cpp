/*
 * Keeps the phone directory file and moves its entries between disk and memory a page at a time.
 * OpenPhoneDirectory checks the header or has CreatePhoneDirectory make a new file, and leaves the
 * handle in dir for the page functions. ReadDirPage and WriteDirPage share the single buffer
 * dirPage, so each read discards changes not yet written. LoadCallTarget copies one entry of that
 * buffer into callTarget, and FindFreeSlot picks a place for a new entry. Numbers inside an entry
 * are plain bytes, reached through the getters and setters.
 */
#include "directory/phone_directory.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

#include "capture/macros.h"
#include "config/config_record.h"
#include "config/window_texts.h"
#include "directory/dialer.h"
#include "directory/directory_screen.h"
#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/print.h"
#include "foundation/reporters.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/questions.h"
#include "screen/windows.h"

namespace zx::directory {

DirectoryState dir;
DirEntry dirPage[kSlots];
CallTarget callTarget;

// Pages are read and written as raw bytes, so a shifted field would misread existing files. Byte
// arrays prevent padding: connectMinutes sits at 78, where a native 32-bit number would normally
// be moved to 80.
static_assert(offsetof(DirEntry, name) == 2 && offsetof(DirEntry, hours) == 33 &&
              offsetof(DirEntry, password) == 45 && offsetof(DirEntry, calls) == 76 &&
              offsetof(DirEntry, connectMinutes) == 78 && offsetof(DirEntry, uploadBytes) == 82 &&
              offsetof(DirEntry, downloadBytes) == 86 && offsetof(DirEntry, phone) == 90 &&
              offsetof(DirEntry, lastDate) == 115 && offsetof(DirEntry, lastTime) == 124 &&
              offsetof(DirEntry, baud) == 130 && offsetof(DirEntry, parity) == 134 &&
              offsetof(DirEntry, protocol) == 137 && offsetof(DirEntry, logonScript) == 138 &&
              offsetof(DirEntry, vtMode) == 151 && offsetof(DirEntry, halfDuplex) == 153 &&
              offsetof(DirEntry, comment1) == 154 && offsetof(DirEntry, comment2) == 188 &&
              offsetof(DirEntry, pcpCity) == 232 && offsetof(DirEntry, dialingScript) == 240,
              "the entry's layout is the file's");

namespace {

// One second each, so a file held by another program is tried up to 31 times.
constexpr int kOpenWaits = 30;
// Where a NUL is forced on every read: the last byte of each text field but the dialing script.
constexpr int kTerminators[] = {32, 44, 75, 114, 123, 129, 150, 186, 230, 239};

// Lowest byte first, whatever the machine's own order: the bytes 44 and 1 give 1 * 256 + 44 = 300.
// Put is the reverse and drops what does not fit in n bytes.
std::uint32_t Get(const std::uint8_t* b, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}
void Put(std::uint8_t* b, int n, std::uint32_t v) {
  for (int i = 0; i < n; ++i, v >>= 8) b[i] = static_cast<std::uint8_t>(v);
}

std::uint8_t* PageBytes() { return reinterpret_cast<std::uint8_t*>(dirPage); }

// Returns the handle, or the negative DOS error. Only sharing and lock violations are waited for;
// other errors return at once.
int OpenShared(const char* path, int access) {
  for (int waits = 0;; ++waits) {
    const int handle = pc::dos::Open(path, foundation::SharedMode(access));
    if (handle >= 0 || (-handle != pc::dos::err::kSharingViolation && -handle != pc::dos::err::kLockViolation) ||
        waits == kOpenWaits)
      return handle;
    foundation::PauseSeconds(1);
  }
}

// An existing file that cannot be opened or whose header cannot be read is the user's data: it is
// replaced by an empty directory only when the user says so.
bool UserAllowsReplacing(const char* path) {
  screen::PrintFormatted("\n ERROR: The phone dir '%s' cannot be read.\n Replace it with an empty directory? ", path);
  return screen::AskYesNo() == 'Y';
}

}  // namespace

std::uint16_t Calls(const DirEntry& e) { return static_cast<std::uint16_t>(Get(e.calls, 2)); }
std::uint32_t ConnectMinutes(const DirEntry& e) { return Get(e.connectMinutes, 4); }
std::uint32_t UploadBytes(const DirEntry& e) { return Get(e.uploadBytes, 4); }
std::uint32_t DownloadBytes(const DirEntry& e) { return Get(e.downloadBytes, 4); }
std::int32_t Baud(const DirEntry& e) { return static_cast<std::int32_t>(Get(e.baud, 4)); }
void SetCalls(DirEntry& e, std::uint16_t v) { Put(e.calls, 2, v); }
void SetConnectMinutes(DirEntry& e, std::uint32_t v) { Put(e.connectMinutes, 4, v); }
void SetUploadBytes(DirEntry& e, std::uint32_t v) { Put(e.uploadBytes, 4, v); }
void SetDownloadBytes(DirEntry& e, std::uint32_t v) { Put(e.downloadBytes, 4, v); }
void SetBaud(DirEntry& e, std::int32_t v) { Put(e.baud, 4, static_cast<std::uint32_t>(v)); }

// The flag must be set after the clearing, since an entry of zeros alone does not carry it.
void MakeFree(DirEntry& e) {
  std::memset(&e, 0, sizeof e);
  e.freeFlag = 1;
}

void ApplyTerminators(DirEntry& e) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(&e);
  for (int at : kTerminators) bytes[at] = 0;
}

// Unlike MakeFree this leaves freeFlag at 0. Nothing reaches the file until the page is written.
void PrepareNewEntry(DirEntry& e) {
  std::memset(&e, 0, sizeof e);
  e.mark = kUnmarked;
  e.protocol = kNoProtocol;
  SetBaud(e, config::settings.BA);
  e.dataBits = 8;
  e.stopBits = 1;
  e.parity = 0;
}

void ResetDirectoryState() {
  dir = DirectoryState{};
  callTarget = CallTarget{};
  for (DirEntry& e : dirPage) MakeFree(e);
  ResetDialerState();
  screenState = ScreenState{};
}

std::string DirectoryFilePath() {
  char path[foundation::kPathText];
  foundation::DirectoryFilePath(path, sizeof path, config::settings.DP.c_str(), config::settings.PD.c_str());
  return path;
}

// Borrows dirPage to build the header, which is zeros apart from the signature at byte 2. Returns
// 1 with the handle open in dir, or 0 after telling the user; the caller sets dirOpen from that.
int CreatePhoneDirectory(const char* path) {
  std::memset(dirPage, 0, sizeof dirPage);
  std::memcpy(PageBytes() + 2, kSignature, sizeof kSignature);
  bool ok = false;
  const int handle = foundation::CreateFile(path);
  if (handle >= 0) {
    const bool written = foundation::WriteBlock(handle, PageBytes(), kHeaderSize) == kHeaderSize;
    ok = foundation::CloseFile(handle, path) >= 0 && written;
    if (!written) foundation::ReportFileError("write", path);
  }
  if (ok) {
    // The new file is closed first and opened again in shared mode, and reading the header back
    // proves that it can be used.
    dir.dirHandle = OpenShared(path, pc::dos::mode::kReadWrite);
    ok = dir.dirHandle >= 0 && foundation::ReadBlock(dir.dirHandle, PageBytes(), kHeaderSize) == kHeaderSize;
    if (!ok) {
      if (dir.dirHandle >= 0) pc::dos::Close(dir.dirHandle);
      dir.dirHandle = -1;
      foundation::ReportFileError("open", path);
    }
  }
  // The buffer still holds header bytes here, which must not be taken for entries.
  for (DirEntry& e : dirPage) MakeFree(e);
  if (!ok) {
    config::ShowWindowText(3);
    screen::NewLine();
    screen::StrikeAnyKey(false);
    return 0;
  }
  foundation::CopyBounded(dir.path, path, sizeof dir.path);
  return 1;
}

int OpenPhoneDirectory(bool announce) {
  dialer.fromDirectory = false;
  const std::string path = DirectoryFilePath();
  // The old handle has to be closed before dir.dirHandle is overwritten, or it would be lost.
  if (dir.dirOpen) ClosePhoneDirectory();
  dir.dirOpen = false;
  const int handle = OpenShared(path.c_str(), pc::dos::mode::kReadWrite);
  bool replace = false;
  if (handle < 0) {
    const int e = -handle;
    // Only a missing file is made anew; one that is there but will not open is never replaced unasked.
    if (e != pc::dos::err::kFileNotFound && foundation::FileExists(path.c_str())) {
      if (!UserAllowsReplacing(path.c_str())) return 0;
      replace = true;
    }
  } else {
    std::uint8_t header[kHeaderSize];
    const long got = foundation::ReadBlock(handle, header, kHeaderSize);
    if (got != kHeaderSize) {
      // Closed before the question, so that the file is not held open here when
      // CreatePhoneDirectory writes it anew.
      pc::dos::Close(handle);
      if (!UserAllowsReplacing(path.c_str())) return 0;
      // A header cut short may be replaced with consent, but a whole header with another signature
      // is never replaced: that branch returns 0.
      replace = true;
    } else if (std::memcmp(header + 2, kSignature, sizeof kSignature) != 0) {
      pc::dos::Close(handle);
      foundation::Print(
          "\n ERROR: The phone dir '%s' is not in ZX PULSE 15.10 format.\n        Use the 'ZX_UTIL.COM' program to convert to the new format.",
          path.c_str());
      foundation::PauseSeconds(5);
      return 0;
    } else {
      dir.dirHandle = handle;
      dir.dirOpen = true;
      foundation::CopyBounded(dir.path, path.c_str(), sizeof dir.path);
      return 1;
    }
  }
  if (announce && !replace) screen::ShowAt(28, 10, "Creating Phone Directory");
  dir.dirOpen = CreatePhoneDirectory(path.c_str()) == 1;
  return dir.dirOpen ? 1 : 0;
}

// The handle becomes -1, so a second call closes nothing and the page functions refuse to work.
void ClosePhoneDirectory() {
  if (dir.dirHandle >= 0) foundation::CloseFile(dir.dirHandle, dir.path);
  dir.dirHandle = -1;
  dir.dirOpen = false;
}

std::uint32_t DirPageOffset(int page) {
  return static_cast<std::uint32_t>(kHeaderSize) + static_cast<std::uint32_t>(kPageBytes) * static_cast<std::uint32_t>(page);
}

// Rounds up, so a last page that is only partly there counts: a header and one and a half pages
// give 2. The seek leaves the file position at the end, so a read or write must seek first, as the
// page functions do. A failed seek gives 0.
int DirPageCount() {
  if (dir.dirHandle < 0) return 0;
  const std::int64_t length = pc::dos::Seek(dir.dirHandle, 0, 2);
  if (length <= kHeaderSize) return 0;
  return static_cast<int>((length - kHeaderSize + kPageBytes - 1) / kPageBytes);
}

// Fails only when there is no handle, the page is negative or the seek fails. A page beyond the
// end is no failure: it yields no bytes and 16 free entries, which FindFreeSlot relies on.
void ReadDirPage(int page) {
  dir.pageReadFailed = true;
  long bytes = 0;
  // What a short read leaves of an entry cut by the end of the file reads as zeros, not as the
  // page that was in the buffer before.
  std::memset(dirPage, 0, sizeof dirPage);
  if (dir.dirHandle >= 0 && page >= 0 && pc::dos::Seek(dir.dirHandle, DirPageOffset(page), 0) >= 0) {
    bytes = std::max(0L, foundation::ReadBlock(dir.dirHandle, PageBytes(), kPageBytes));
    dir.pageReadFailed = false;
  }
  for (int i = 0; i < kSlots; ++i) {
    // An entry is freed when its first byte was not read. With two entries and 10 bytes read,
    // slots 0 and 1 are whole, slot 2 keeps its 10 bytes and the rest are free.
    if (static_cast<long>(i) * kEntrySize >= bytes) MakeFree(dirPage[i]);
    ApplyTerminators(dirPage[i]);
  }
}

// Writes the whole page even for one changed entry, so a short last page grows to full length. The
// buffer must hold this very page, or another page's entries overwrite it.
bool WriteDirPage(int page) {
  if (dir.dirHandle < 0 || page < 0 || pc::dos::Seek(dir.dirHandle, DirPageOffset(page), 0) < 0) return false;
  return foundation::WriteBlock(dir.dirHandle, PageBytes(), kPageBytes) == kPageBytes;
}

// With limits of 300 and 19200, 110 becomes 300 and 115200 becomes 19200. A baud of 0 gives the
// lower limit.
std::int32_t LimitedBaud(std::int32_t baud) {
  const std::int32_t low = config::settings.LB, high = config::settings.MB;
  if (baud < low) return low;
  if (baud >= high) return high;
  return baud;
}

// The slot is not checked and must be within the page now in dirPage. Later page reads do not
// disturb the copied target, and the baud is limited in the copy only.
void LoadCallTarget(int slot0) {
  const DirEntry& e = dirPage[slot0];
  CallTarget& t = callTarget;
  SetText(t.name, e.name);
  SetText(t.city, e.pcpCity);
  char script[14] = {};
  std::memcpy(script, e.logonScript, sizeof e.logonScript);
  SetText(t.logonScript, script);
  std::memcpy(script, e.dialingScript, sizeof e.dialingScript);  // the one field the rule leaves open
  script[13] = '\0';
  SetText(t.dialingScript, script);
  SetText(t.password, e.password);
  SetText(t.comment1, e.comment1);
  SetText(t.comment2, e.comment2);
  std::string called = std::string(e.lastDate) + " " + e.lastTime;
  // Drops the blank of a one-digit month, so " 1-05-99" and "14:30" give "1-05-99 14:30". With
  // both fields empty only the joining blank is left, and it goes too.
  if (!called.empty() && called[0] == ' ') called.erase(0, 1);
  SetText(t.lastCalled, called.c_str());
  t.freeFlag = e.freeFlag;
  t.protocol = static_cast<char>(std::toupper(e.protocol));
  t.baud = LimitedBaud(Baud(e));
  t.parity = e.parity;
  t.dataBits = e.dataBits;
  t.stopBits = e.stopBits;
  t.marked = e.mark == kMarked;
  // The macros' %P plays the password of the system loaded last (a logon script's FUNCTION I "%P|").
  capture::NoteDialedEntry("", "", t.password);
}

// On success dirPage holds the page of the new slot, prepared but not yet saved, and
// dir.currentPage is unchanged; the caller has to write the page. The search needs no page count,
// because the first page past the end reads as free.
bool FindFreeSlot(int& page, int& slot0) {
  const int shown = dir.currentPage;
  for (int p = 0;; ++p) {
    ReadDirPage(p);
    if (dir.pageReadFailed) {
      for (DirEntry& e : dirPage) MakeFree(e);
      if (!WriteDirPage(p)) {
        // Brings back the page on display, since the search has replaced the buffer.
        ReadDirPage(shown);
        screen::WindowOpen(20, 8, 60, 12, "");
        foundation::ReportCannot("expand Phone Directory");
        screen::StrikeAnyKey(false);
        screen::WindowClose();
        return false;
      }
      page = p;
      slot0 = 0;
      break;
    }
    // Reaching kSlots means the page is full and the search goes on to the next one.
    int i = 0;
    while (i < kSlots && InUse(dirPage[i])) ++i;
    if (i < kSlots) {
      page = p;
      slot0 = i;
      break;
    }
  }
  PrepareNewEntry(dirPage[slot0]);
  return true;
}

}  // namespace zx::directory

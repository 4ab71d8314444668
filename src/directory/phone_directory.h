// The phone directory file: a 128-byte header and 256-byte entries, read and written one page of 16
// entries at a time through the one page buffer, and the CallTarget, the values of the system being
// called that the dialer, the status line and the scripts use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx::directory {

constexpr int kHeaderSize = 128;
constexpr int kEntrySize = 256;
constexpr int kSlots = 16;
constexpr int kPageBytes = kSlots * kEntrySize;
constexpr char kSignature[] = "ZX PULSE 15.10";
constexpr std::uint8_t kMarked = 0x10, kUnmarked = 0x20;
constexpr std::uint8_t kNoProtocol = 0x1B;

// One entry as it lies in the file; texts are NUL-terminated, numbers little-endian.
struct DirEntry {
  std::uint8_t freeFlag;  // 0 in use; anything else a free slot
  std::uint8_t mark;
  char name[31];
  char hours[12];
  char password[31];
  std::uint8_t calls[2];
  std::uint8_t connectMinutes[4];
  std::uint8_t uploadBytes[4];
  std::uint8_t downloadBytes[4];
  char phone[25];
  char lastDate[9];
  char lastTime[6];
  std::uint8_t baud[4];  // signed
  std::uint8_t parity, dataBits, stopBits, protocol;
  char logonScript[13];
  std::uint8_t vtMode, strip, halfDuplex;
  char comment1[33];
  std::uint8_t reserved1;
  char comment2[43];
  std::uint8_t reserved2;
  char pcpCity[8];
  char dialingScript[13];
  std::uint8_t reserved3[3];
};
static_assert(sizeof(DirEntry) == kEntrySize);

std::uint16_t Calls(const DirEntry& e);
std::uint32_t ConnectMinutes(const DirEntry& e);
std::uint32_t UploadBytes(const DirEntry& e);
std::uint32_t DownloadBytes(const DirEntry& e);
std::int32_t Baud(const DirEntry& e);
void SetCalls(DirEntry& e, std::uint16_t v);
void SetConnectMinutes(DirEntry& e, std::uint32_t v);
void SetUploadBytes(DirEntry& e, std::uint32_t v);
void SetDownloadBytes(DirEntry& e, std::uint32_t v);
void SetBaud(DirEntry& e, std::int32_t v);
inline bool InUse(const DirEntry& e) { return e.freeFlag == 0; }

// A free slot as one reads past the end of the file.
void MakeFree(DirEntry& e);
// The terminator rule: every text field but the dialing script ends inside its field.
void ApplyTerminators(DirEntry& e);
// A new entry as Add prepares it (the baud is setting BA).
void PrepareNewEntry(DirEntry& e);

struct DirectoryState {
  int dirHandle = -1;
  bool dirOpen = false;
  int currentPage = 0;  // the page shown on the directory screen, 0-based
  int currentSlot = 1;  // the highlighted entry, 1..16
  int dialedPage = 0;
  int dialedSlot = 0;   // 1..16 of dialedPage; 0 = none
  int lastDialedSlot = 0;
  bool pageReadFailed = false;
  char path[262] = {};  // of the open file
};
extern DirectoryState dir;
extern DirEntry dirPage[kSlots];

// The values of the system being called or connected.
struct CallTarget {
  char name[32] = {};
  char city[8] = {};
  char logonScript[14] = {};
  char dialingScript[14] = {};
  char password[32] = {};
  char comment1[44] = {};
  char comment2[44] = {};
  char lastCalled[20] = {};
  std::uint8_t freeFlag = 0;
  char protocol = ' ';
  std::int32_t baud = 0;
  std::int16_t parity = 0, dataBits = 8, stopBits = 1;
  bool marked = false;
};
extern CallTarget callTarget;

// Everything back to its state at program start (the session's page and call target); a file left
// open belongs to a machine that is gone.
void ResetDirectoryState();

std::string DirectoryFilePath();
// 1: the directory is open and its signature right; 0 otherwise (refused, or could not be made).
int OpenPhoneDirectory(bool announce);
int CreatePhoneDirectory(const char* path);
void ClosePhoneDirectory();
std::uint32_t DirPageOffset(int page);
int DirPageCount();
void ReadDirPage(int page);
// False when the page could not be written whole.
bool WriteDirPage(int page);
void LoadCallTarget(int slot0);
// The entry's baud within settings LB..MB.
std::int32_t LimitedBaud(std::int32_t baud);
// The first free entry, prepared as new in the page buffer; false when the file could not grow.
bool FindFreeSlot(int& page, int& slot0);
// Entry number n of the user: page (n - 1) / 16, slot 1..16.
inline int PageOfEntry(int n) { return (n - 1) / kSlots; }

// Bounded copy into a fixed text field.
template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
  std::size_t i = 0;
  for (; i + 1 < N && text[i] != '\0'; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = '\0';
}

}  // namespace zx::directory

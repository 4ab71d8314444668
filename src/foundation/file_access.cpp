/*
 * Wraps the DOS handle calls with buffering, retries and failure reports. Text is read through a
 * pool of ten TextStream slots: OpenTextForRead claims one, ReadTextLine pulls characters through
 * ReadTextChar and RawChar, and CloseText gives the slot back. Binary work uses plain handles,
 * which ReadBlock and WriteBlock serve in pieces of at most 512 bytes. WriteWholeFile chains
 * create, write, close, delete and rename to replace a file. Opening, creating and deleting the
 * old file wait in one-second steps while SharingConflict blames another station, so it must be
 * asked right after the failed call.
 */
#include "foundation/file_access.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"

namespace zx::foundation {

struct TextStream {
  bool inUse = false;
  int handle = -1;
  // Sticky: once the end of the data, a read error or an honoured Ctrl-Z sets it, RawChar returns
  // -1 without reading the handle again.
  bool ended = false;
  bool ctrlZEnds = true;
  // The unread bytes run from buffer[next] to buffer[length - 1]; when the two are equal the next
  // character needs a refill.
  int length = 0, next = 0;
  std::uint8_t buffer[512];
};

namespace {

// The waits and retries count repeats, so 30 waits allow 31 opens and 20 retries allow 21 failed
// transfers in a row. The lock limit counts the tries themselves.
constexpr int kOpenWaits = 30, kCreateWaits = 31, kBlockRetries = 20, kLockAttempts = 10;
constexpr long kPiece = 512;

std::array<TextStream, 10> streams;

int RawChar(TextStream* s) {
  if (s->ended) return -1;
  if (s->next >= s->length) {
    const long n = pc::dos::Read(s->handle, std::span<std::uint8_t>(s->buffer, sizeof s->buffer));
    if (n <= 0) {
      s->ended = true;
      return -1;
    }
    s->length = static_cast<int>(n);
    s->next = 0;
  }
  // The buffer is unsigned, so a byte 0xFF comes out as 255 and cannot be mistaken for the -1 that
  // marks the end.
  const int c = s->buffer[s->next++];
  if (c == 0x1A && s->ctrlZEnds) {
    s->ended = true;
    return -1;
  }
  return c;
}

// Another station holds the file, or a region of it: worth waiting for. Anything else (a directory or
// a device where a file should be, a missing path, no rights) will not get better.
bool SharingConflict() {
  const int code = pc::dos::ExtendedError().code;
  return code == pc::dos::err::kSharingViolation || code == pc::dos::err::kLockViolation;
}

// The search for the dot starts after the last separator, so a dot in a directory name is left
// alone: "C:\A.B\FILE" becomes "C:\A.B\FILE.$$$". The result stays in the same directory, where a
// rename can put it in place.
std::string TemporaryNameFor(const char* path) {
  std::string name = path;
  const std::size_t base = name.find_last_of("\\/:");
  const std::size_t dot = name.find('.', base == std::string::npos ? 0 : base + 1);
  if (dot != std::string::npos) name.resize(dot);
  return name + ".$$$";
}

}  // namespace

int SharedMode(int access) {
  return pc::dos::Version().major >= 3 ? access | pc::dos::mode::kDenyNone : access;
}

// A missing file gives nullptr without a report, so callers can treat it as a normal case; other
// failures are reported first. A negative handle is the negated DOS error code.
TextStream* OpenTextForRead(const char* path, CtrlZ ctrlZ) {
  int handle = -1;
  for (int waits = 0;; ++waits) {
    handle = pc::dos::Open(path, SharedMode(pc::dos::mode::kRead));
    if (handle >= 0 || -handle != pc::dos::err::kAccessDenied || !SharingConflict() || waits == kOpenWaits) break;
    PauseSeconds(1);
  }
  if (handle < 0) {
    if (-handle != pc::dos::err::kFileNotFound) ReportFileError("open", path);
    return nullptr;
  }
  for (auto& s : streams) {
    if (!s.inUse) {
      // Starting from a fresh TextStream clears the ended flag and the buffer positions left by
      // the slot's previous text.
      s = TextStream{};
      s.inUse = true;
      s.handle = handle;
      s.ctrlZEnds = ctrlZ == CtrlZ::kEndsText;
      return &s;
    }
  }
  // With all ten slots taken nothing would own the new handle, so it is closed here rather than
  // leaked.
  pc::dos::Close(handle);
  ReportFileError("open", path);
  return nullptr;
}

int ReadTextChar(TextStream* stream) {
  int c = RawChar(stream);
  if (c == '\r') {
    const int d = RawChar(stream);
    if (d == '\n') return d;
    // Even if reading d refilled the buffer, RawChar has left next at 1 or more, so one step back
    // stays inside it.
    if (d >= 0) --stream->next;  // a lone CR stays
  }
  return c;
}

// A line too long for dest is continued by the next call: with size 4, "ABCD" and its line feed
// arrive as "ABC", then "D" and the line feed. A size of 1 has no room for a character and returns
// nullptr.
char* ReadTextLine(TextStream* stream, char* dest, int size) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n + 1 < size) {
    const int c = ReadTextChar(stream);
    if (c < 0) break;
    dest[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  dest[n] = '\0';
  return n == 0 ? nullptr : dest;
}

// The slot may be handed out again after this, so the pointer must not be used once closed.
// Closing a free slot or nullptr returns -1.
int CloseText(TextStream* stream) {
  if (stream == nullptr || !stream->inUse) return -1;
  stream->inUse = false;
  return pc::dos::Close(stream->handle);
}

int CreateFile(const char* path) {
  for (int waits = 0;; ++waits) {
    const int handle = pc::dos::Create(path, 0);
    if (handle >= 0) return handle;
    if (!SharingConflict() || waits == kCreateWaits) break;
    PauseSeconds(1);
  }
  ReportFileError("create", path);
  return -1;
}

int WriteWholeFile(const char* path, const std::uint8_t* data, long count) {
  const std::string temporary = TemporaryNameFor(path);
  const int handle = CreateFile(temporary.c_str());
  if (handle < 0) return -1;
  const long written = WriteBlock(handle, data, count);
  const bool closed = pc::dos::Close(handle) == 0;
  // A short count or a failed close both mean the temporary file cannot be relied on; it is
  // removed while the old file is still in place.
  if (written != count || !closed) {
    pc::dos::Delete(temporary);
    ReportFileError("write", path);
    return -1;
  }
  // DOS renames only onto a free name: the old file goes first, once the new one is whole.
  int rc = 0;
  for (int waits = 0;; ++waits) {
    rc = pc::dos::Delete(path);
    // A missing old file counts as done, so the same routine also creates new files.
    if (rc == 0 || -rc == pc::dos::err::kFileNotFound || !SharingConflict() || waits == kCreateWaits) break;
    PauseSeconds(1);
  }
  if ((rc != 0 && -rc != pc::dos::err::kFileNotFound) || pc::dos::Rename(temporary, path) != 0) {
    pc::dos::Delete(temporary);
    ReportFileError("write", path);
    return -1;
  }
  return 0;
}

int CloseFile(int handle, const char* path) {
  const int rc = pc::dos::Close(handle);
  if (rc < 0) ReportFileError("close", path);
  return rc;
}

// Returns the bytes read, fewer than count at the end of the file, or a negative error once the
// retries run out. A count of 1300 is asked for as 512, 512 and 276; a short read just makes the
// loop ask for the rest.
long ReadBlock(int handle, std::uint8_t* dest, long count) {
  std::uint8_t near[kPiece];
  long total = 0;
  int retries = 0;
  while (total < count) {
    const long piece = std::min(kPiece, count - total);
    const long r = pc::dos::Read(handle, std::span<std::uint8_t>(near, static_cast<std::size_t>(piece)));
    if (r == 0) break;
    if (r < 0) {
      if (retries++ == kBlockRetries) return r;
      DelayUnits(500);
      continue;
    }
    std::memcpy(dest + total, near, static_cast<std::size_t>(r));
    total += r;
    // Progress restores the full number of retries, so the limit applies to failures in a row, not
    // to the whole transfer.
    retries = 0;
  }
  return total;
}

long WriteBlock(int handle, const std::uint8_t* source, long count) {
  std::uint8_t near[kPiece];
  long total = 0;
  int retries = 0;
  while (total < count) {
    const long piece = std::min(kPiece, count - total);
    std::memcpy(near, source + total, static_cast<std::size_t>(piece));
    const long r = pc::dos::Write(handle, std::span<const std::uint8_t>(near, static_cast<std::size_t>(piece)));
    // A write that takes no bytes is how DOS signals a full disk. It ends the loop without
    // retries, and the short total tells the caller.
    if (r == 0) break;
    if (r < 0) {
      if (retries++ == kBlockRetries) return r;
      DelayUnits(500);
      continue;
    }
    total += r;
    retries = 0;
  }
  return total;
}

namespace {

// Shared by locking and unlocking, which differ in the DOS call alone. It tries again when DOS
// suggests a retry, at most ten times with nine pauses between; another suggested action ends it
// at once.
void LockCall(int (*call)(int, std::uint32_t, std::uint32_t), int handle, std::uint32_t offset,
              std::uint32_t length) {
  for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
    if (call(handle, offset, length) == 0) return;
    const pc::dos::SuggestedAction action = pc::dos::ExtendedError().action;
    if (action != pc::dos::SuggestedAction::kRetry && action != pc::dos::SuggestedAction::kDelayRetry) return;
    if (attempt < kLockAttempts) DelayUnits(1000);
  }
}

}  // namespace

void LockRegion(int handle, std::uint32_t offset, std::uint32_t length) {
  LockCall(pc::dos::LockRecord, handle, offset, length);
}

void UnlockRegion(int handle, std::uint32_t offset, std::uint32_t length) {
  LockCall(pc::dos::UnlockRecord, handle, offset, length);
}

// The name may hold wildcards, as FindFirst accepts them. Directories do not match, since their
// attribute is not in the mask.
bool FileExists(const char* name) {
  pc::dos::Dta search;
  pc::dos::Dta* saved = pc::dos::SetDta(&search);
  const int rc = pc::dos::FindFirst(name, pc::dos::attr::kReadOnly | pc::dos::attr::kHidden | pc::dos::attr::kSystem);
  // The previous transfer area must be back before returning, because `search` lives on this stack
  // frame.
  pc::dos::SetDta(saved);
  return rc == 0;
}

int CloseAllFiles() {
  int count = 0;
  for (auto& s : streams) {
    if (s.inUse) {
      s.inUse = false;  // its handle is closed below
      ++count;
    }
  }
  for (int h = 0; h < pc::dos::kHandleCount; ++h) {
    const std::uint8_t entry = pc::dos::HandleEntry(h);
    // Handles that refer to the standard device entries stay open.
    if (entry != pc::dos::kUnusedHandle && entry >= pc::dos::kStandardEntries) {
      pc::dos::Close(h);
      ++count;
    }
  }
  return count;
}

int FreeTextStreams() {
  int count = 0;
  for (const TextStream& s : streams) count += s.inUse ? 0 : 1;
  return count;
}

int FreeHandles() {
  int count = 0;
  for (int h = 0; h < pc::dos::kHandleCount; ++h) count += pc::dos::HandleEntry(h) == pc::dos::kUnusedHandle;
  return count;
}

}  // namespace zx::foundation

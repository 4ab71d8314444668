// Handles, files, record locks and the process-level services of the kernel.
#include "pc/dos/dos_kernel.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "pc/dos/dos_names.h"

namespace zx::pc::dos {
namespace {

// The colon counts as a separator, so "C:FOO" gives "FOO".
std::string_view BaseName(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// The directory and extension are ignored, as in DOS: "C:\TMP\nul.txt" is the null device, but
// "NULL" is an ordinary name.
bool IsNullDevice(std::string_view path) {
  std::string_view base = BaseName(path);
  if (const std::size_t dot = base.find('.'); dot != std::string_view::npos) base = base.substr(0, dot);
  return base.size() == 3 && strncasecmp(base.data(), "NUL", 3) == 0;
}

}  // namespace

// Open files use two tables: handles_ maps a program's handle to an index in files_, with
// kUnusedHandle marking a free slot, and files_ holds the open file itself. The standard handles
// start out mapped to the entries of the same number.
DosKernel::DosKernel(Clock& clock, std::span<std::uint8_t> memory) : clock_(clock), arena_(memory) {
  handles_.fill(kUnusedHandle);
  for (int i = 0; i < kStandardEntries; ++i) {
    handles_[i] = static_cast<std::uint8_t>(i);
    OpenFile standard;
    standard.access = Access::kReadWrite;
    standard.nullDevice = true;  // the program talks to the console through the BIOS
    files_[i] = standard;
  }
  SetEnv("COMSPEC", "C:\\COMMAND.COM");
}

DosKernel::~DosKernel() {
  for (auto& f : files_)
    if (f && f->fd >= 0) ::close(f->fd);
}

// The common exit for errors: the full code is kept in lastError_ and the classic code is returned
// negated. A sharing violation returns -5 while lastError_ still records 32.
int DosKernel::Fail(int code) {
  lastError_ = DescribeError(code);
  return -ClassicCode(code);
}

// pathLookup settles what ENOENT means: true says the named file is missing (2), false that a
// directory on the way is (3). Pass errno before another call can change it.
int DosKernel::FailErrno(int e, bool pathLookup) {
  switch (e) {
    case ENOENT: return Fail(pathLookup ? err::kFileNotFound : err::kPathNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return Fail(err::kPathNotFound);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case ENOTEMPTY:
    case EBUSY: return Fail(err::kAccessDenied);
    case EROFS: return Fail(err::kWriteProtect);
    case EMFILE:
    case ENFILE: return Fail(err::kTooManyOpenFiles);
    case EEXIST: return Fail(err::kFileExists);
    case EXDEV: return Fail(err::kNotSameDevice);
    case ENOSPC:
    case EDQUOT: return Fail(err::kDiskFull);
    case EAGAIN: return Fail(err::kLockViolation);
    default: return Fail(err::kGeneralFailure);
  }
}

// Only plain files are files here: a FIFO, socket or device under a file's name is refused (and
// closed) rather than read or written for ever. The descriptor is left blocking again.
bool DosKernel::RegularFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

// Returns 0 or a negative code. r is filled in either way, and a directory, including a root,
// counts as existing.
int DosKernel::ResolveExisting(std::string_view path, ResolvedPath& r) {
  r = drives_.Resolve(path);
  if (r.error != 0) return Fail(r.error);
  if (!r.found) return Fail(err::kFileNotFound);
  return 0;
}

// A query that leaves lastError_ alone: a path that cannot be resolved gives an empty string, and
// the file need not exist.
std::string DosKernel::HostPath(std::string_view dosPath) const {
  const ResolvedPath r = drives_.Resolve(dosPath);
  return r.error == 0 ? r.host : std::string{};
}

// Takes over the descriptor in file and closes it if either table is full, so callers must not
// close it after a failure. The lowest free handle is chosen: with 0 in use and 1 closed, the next
// open returns 1.
int DosKernel::NewHandle(OpenFile file) {
  int handle = -1;
  for (int h = 0; h < kHandles && handle < 0; ++h)
    if (handles_[h] == kUnusedHandle) handle = h;
  int entry = -1;
  // Entries below kStandardEntries are reserved for the standard files and are not handed out.
  for (int i = kStandardEntries; i < kSystemFiles && entry < 0; ++i)
    if (!files_[i]) entry = i;
  if (handle < 0 || entry < 0) {
    if (file.fd >= 0) ::close(file.fd);
    return Fail(err::kTooManyOpenFiles);
  }
  files_[entry] = std::move(file);
  handles_[handle] = static_cast<std::uint8_t>(entry);
  return handle;
}

// Returns null for a handle out of range or not open. The pointer leads into files_ and is good
// only until that entry is closed.
DosKernel::OpenFile* DosKernel::FileOf(int handle) {
  if (handle < 0 || handle >= kHandles || handles_[handle] == kUnusedHandle) return nullptr;
  auto& f = files_[handles_[handle]];
  return f ? &*f : nullptr;
}

std::uint8_t DosKernel::HandleEntry(int handle) const {
  if (handle < 0 || handle >= kHandles) return kUnusedHandle;
  return handles_[handle];
}

int DosKernel::Open(std::string_view path, int openMode) {
  // The low three bits are the access mode and bits 4 to 6 the sharing mode: 0x42 splits into
  // access 2 and share 4. Bits 3 and 7 are ignored.
  const int accessBits = openMode & 0x07, shareBits = (openMode >> 4) & 0x07;
  if (accessBits > 2 || shareBits > 4) return Fail(err::kInvalidAccess);
  const auto access = static_cast<Access>(accessBits);
  OpenFile file;
  file.access = access;
  if (IsNullDevice(path)) {
    file.nullDevice = true;
    return NewHandle(std::move(file));
  }
  ResolvedPath r;
  if (int rc = ResolveExisting(path, r); rc < 0) return rc;
  if (r.isDirectory) return Fail(err::kAccessDenied);

  // The host descriptor is read-write whenever the host allows, so that record locks can be
  // exclusive; the DOS access mode is enforced here.
  // Opened without waiting: a FIFO would otherwise block for a writer.
  int fd = ::open(r.host.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  file.fdWritable = fd >= 0;
  // Only a read request may fall back to a read-only descriptor; for write access the first
  // failure stands. fdWritable records which kind was obtained, for the locking calls.
  if (fd < 0 && access == Access::kRead) fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return FailErrno(errno, true);
  if (!RegularFile(fd)) return Fail(err::kAccessDenied);
  if (AcquireShare(fd, file.fdWritable, access, static_cast<Share>(shareBits)) != 0) {
    ::close(fd);
    return Fail(err::kSharingViolation);
  }
  file.fd = fd;
  file.drive = r.drive;
  file.host = r.host;
  return NewHandle(std::move(file));
}

int DosKernel::Create(std::string_view path, std::uint8_t attributes) {
  if (IsNullDevice(path)) return Open(path, mode::kReadWrite);
  // Free handles are counted before the host is touched, because by the time NewHandle could
  // refuse, the file would already have been created or emptied.
  int freeHandles = 0;
  for (const auto h : handles_) freeHandles += h == kUnusedHandle;
  if (freeHandles == 0) return Fail(err::kTooManyOpenFiles);
  const ResolvedPath r = drives_.Resolve(path);
  if (r.error != 0) return Fail(r.error);
  if (r.isDirectory) return Fail(err::kAccessDenied);
  // The permissions apply only if the file is newly created, and the umask reduces them. Even with
  // 0444 the creating open itself gets read and write access.
  const mode_t perms = (attributes & attr::kReadOnly) ? 0444 : 0666;
  // Not truncated before the sharing check: a file another process holds stays intact.
  const int fd = ::open(r.host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, perms);
  if (fd < 0) return FailErrno(errno, false);
  if (!RegularFile(fd)) return Fail(err::kAccessDenied);
  // An existing file is emptied only if no other open denies sharing and no other holder has a
  // lock in the first 4 GB.
  if (AcquireShare(fd, true, Access::kReadWrite, Share::kCompatibility) != 0 ||
      RangeLockedByOther(fd, 0, UINT32_MAX)) {
    ::close(fd);
    return Fail(err::kSharingViolation);
  }
  if (::ftruncate(fd, 0) != 0) {
    // errno is saved because close may overwrite it.
    const int e = errno;
    ::close(fd);
    return FailErrno(e, false);
  }
  OpenFile file;
  file.fd = fd;
  file.fdWritable = true;
  file.access = Access::kReadWrite;
  file.drive = r.drive;
  file.host = r.host;
  return NewHandle(std::move(file));
}

int DosKernel::Close(int handle) {
  if (FileOf(handle) == nullptr) return Fail(err::kInvalidHandle);
  const std::uint8_t entry = handles_[handle];
  handles_[handle] = kUnusedHandle;
  // Closing a standard handle frees its slot but keeps the shared entry in files_.
  if (entry < kStandardEntries) return 0;
  // The descriptor is copied out because reset destroys the entry that holds it.
  const int fd = files_[entry]->fd;
  files_[entry].reset();
  // After EINTR, Linux has already released the descriptor, so this counts as closed; a second
  // close could hit a number reused elsewhere.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return FailErrno(errno, false);
  return 0;
}

// Asks the program's critical error handler what to do. True means repeat the operation; false
// means stop and return result, which is then set. Without a handler the operation fails.
bool DosKernel::DeviceError(const OpenFile& f, bool writing, int& result) {
  CriticalError e;
  e.code = writing ? 10 : 11;
  // Combines the direction bit with the fixed bits 3 << 9 (0x0600), giving 0x0700 for a write and
  // 0x0600 for a read.
  e.flags = static_cast<std::uint16_t>((writing ? 0x0100 : 0) | (3 << 9));
  e.drive = f.drive;
  const CriticalAction action = criticalHandler_ ? criticalHandler_(e) : CriticalAction::kFail;
  switch (action) {
    case CriticalAction::kRetry: return true;
    case CriticalAction::kIgnore: result = 0; return false;
    // Terminate ends in std::exit, so control does not run on into the next case.
    case CriticalAction::kAbort: Terminate(1);
    case CriticalAction::kFail: break;
  }
  result = Fail(writing ? err::kWriteFault : err::kReadFault);
  return false;
}

long DosKernel::Read(int handle, std::span<std::uint8_t> buffer) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Fail(err::kInvalidHandle);
  if (f->access == Access::kWrite) return Fail(err::kAccessDenied);
  // Zero bytes read means end of file to the caller.
  if (f->nullDevice) return 0;
  // DOS counts bytes in 16 bits, so one call transfers at most 65535, however large the buffer.
  const std::size_t want = std::min<std::size_t>(buffer.size(), 0xFFFF);
  const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  // Tests the range about to be read, starting at the current file position. A negative position,
  // from a file that cannot seek, skips the test.
  if (at >= 0 && RangeLockedByOther(f->fd, static_cast<std::uint64_t>(at), want))
    return Fail(err::kLockViolation);
  for (;;) {
    const ssize_t n = ::read(f->fd, buffer.data(), want);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EIO) return FailErrno(errno, false);
    int result = 0;
    // A retry goes round the loop again; ignore returns 0 bytes, and fail returns the negative
    // code.
    if (!DeviceError(*f, false, result)) return result;
  }
}

long DosKernel::Write(int handle, std::span<const std::uint8_t> data) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Fail(err::kInvalidHandle);
  if (f->access == Access::kRead) return Fail(err::kAccessDenied);
  if (f->nullDevice) return static_cast<long>(data.size());
  const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
  // Writing zero bytes sets the file's length to the current position, as in DOS: it cuts the file
  // there, or extends it if the position lies past the end.
  if (data.empty()) {
    if (at >= 0 && ::ftruncate(f->fd, at) != 0) return FailErrno(errno, false);
    return 0;
  }
  const std::size_t want = std::min<std::size_t>(data.size(), 0xFFFF);
  if (at >= 0 && RangeLockedByOther(f->fd, static_cast<std::uint64_t>(at), want))
    return Fail(err::kLockViolation);
  std::size_t done = 0;
  // The host may accept only part of the data, so the loop continues from done until everything is
  // written or an error ends it.
  while (done < want) {
    const ssize_t n = ::write(f->fd, data.data() + done, want - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full disk is a short count, as DOS reports it.
    if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
    // Bytes already written take precedence over the error: the caller gets their count, and
    // FailErrno is reached only when nothing was written.
    if (errno != EIO) return done > 0 ? static_cast<long>(done) : FailErrno(errno, false);
    int result = 0;
    if (!DeviceError(*f, true, result)) return done > 0 ? static_cast<long>(done) : result;
  }
  return static_cast<long>(done);
}

std::int64_t DosKernel::Seek(int handle, std::int64_t offset, int origin) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Fail(err::kInvalidHandle);
  if (origin < 0 || origin > 2) return Fail(err::kInvalidFunction);
  if (f->nullDevice) return 0;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(f->fd, static_cast<off_t>(offset), whence);
  // A target before the start of the file gives EINVAL and is reported as a seek error. Moving
  // past the end is allowed and does not change the length.
  if (at < 0) return errno == EINVAL ? Fail(err::kSeekError) : FailErrno(errno, false);
  return at;
}

int DosKernel::LockRecord(int handle, std::uint32_t offset, std::uint32_t length) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr || f->nullDevice) return Fail(err::kInvalidHandle);
  if (length == 0) return 0;
  // Computed in 64 bits, since offset plus length can pass 32 bits: 0xFFFFFFFF plus 1 would wrap
  // to 0.
  const std::uint64_t end = std::uint64_t{offset} + length;
  // Checks for overlap with locks already taken through this open file. With offset 100 and length
  // 50 held, a lock starting at 149 is refused and one at 150 goes on to the host.
  for (const auto& [o, l] : f->locks)
    if (offset < std::uint64_t{o} + l && o < end) return Fail(err::kLockViolation);
  if (LockRange(f->fd, f->fdWritable, offset, length) != 0) return Fail(err::kLockViolation);
  f->locks.emplace_back(offset, length);
  return 0;
}

// Offset and length must both equal those of an earlier LockRecord; part of a lock cannot be
// released.
int DosKernel::UnlockRecord(int handle, std::uint32_t offset, std::uint32_t length) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr || f->nullDevice) return Fail(err::kInvalidHandle);
  for (auto it = f->locks.begin(); it != f->locks.end(); ++it) {
    if (it->first == offset && it->second == length) {
      UnlockRange(f->fd, offset, length);
      f->locks.erase(it);
      return 0;
    }
  }
  return Fail(err::kLockViolation);
}

int DosKernel::GetFileTime(int handle, std::uint16_t& date, std::uint16_t& time) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Fail(err::kInvalidHandle);
  DateTime t;
  if (!f->nullDevice) {
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return FailErrno(errno, false);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    t = DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0,
                 tm.tm_wday};
  } else {
    // The null device has no stored time, so it reports the kernel clock's present time.
    t = clock_.LocalTime();
  }
  date = PackDate(t);
  time = PackTime(t);
  return 0;
}

int DosKernel::SetFileTime(int handle, std::uint16_t date, std::uint16_t time) {
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Fail(err::kInvalidHandle);
  if (f->nullDevice) return 0;
  const DateTime t = UnpackDateTime(date, time);
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A negative value lets mktime work out whether daylight saving applied on that date.
  tm.tm_isdst = -1;
  const timespec when{std::mktime(&tm), 0};
  // futimens takes access and modification time together; both get the DOS stamp.
  const timespec times[2] = {when, when};
  if (::futimens(f->fd, times) != 0) return FailErrno(errno, false);
  return 0;
}

std::optional<std::string> DosKernel::GetEnv(std::string_view name) const {
  for (const auto& v : arena_.Environment()) {
    const std::size_t eq = v.find('=');
    // Comparing the position of "=" with the name's length first rules out partial matches, so PAT
    // does not find PATH. Letter case is ignored.
    if (eq == name.size() && strncasecmp(v.data(), name.data(), name.size()) == 0) return v.substr(eq + 1);
  }
  return std::nullopt;
}

// Names are stored in upper case. The whole list is rebuilt without the old entry and the new one
// goes last; an empty value therefore deletes the variable.
int DosKernel::SetEnv(std::string_view name, std::string_view value) {
  if (name.empty() || name.find('=') != std::string_view::npos) return Fail(err::kBadEnvironment);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::vector<std::string> vars;
  for (auto& v : arena_.Environment())
    if (!(v.size() > upper.size() && v[upper.size()] == '=' && v.compare(0, upper.size(), upper) == 0))
      vars.push_back(std::move(v));
  if (!value.empty()) vars.push_back(upper + "=" + std::string(value));
  if (const int rc = arena_.SetEnvironment(vars); rc != 0) return Fail(rc);
  return 0;
}

// Translates the host's PATH and ZXPATH into DOS form for the program. The drives must be mounted
// before this, because directories are mapped through them.
void DosKernel::ImportHostEnvironment() {
  if (const char* path = std::getenv("PATH")) {
    std::string dosPath;
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string dir = drives_.HostToDos(rest.substr(0, colon));
      // Directories with no DOS form are dropped. If none remains, the empty string makes SetEnv
      // remove PATH.
      if (!dir.empty()) dosPath += (dosPath.empty() ? "" : ";") + dir;
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    SetEnv("PATH", dosPath);
  }
  if (const char* zx = std::getenv("ZXPATH")) {
    // Only an absolute host path is converted; any other value is taken over unchanged.
    const std::string dir = zx[0] == '/' ? drives_.HostToDos(zx) : std::string(zx);
    if (!dir.empty()) SetEnv("ZXPATH", dir);
  }
  if (const char* prompt = std::getenv("PROMPT")) SetEnv("PROMPT", prompt);
}

int DosKernel::Allocate(std::uint16_t paragraphs, std::uint16_t& segment, std::uint16_t& largest) {
  const int rc = arena_.Allocate(paragraphs, segment, largest);
  // The arena returns negated error codes, while Fail expects positive ones. Free and Resize
  // follow the same pattern.
  return rc < 0 ? Fail(-rc) : 0;
}

int DosKernel::Free(std::uint16_t segment) {
  const int rc = arena_.Free(segment);
  return rc < 0 ? Fail(-rc) : 0;
}

int DosKernel::Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
  const int rc = arena_.Resize(segment, paragraphs, largest);
  return rc < 0 ? Fail(-rc) : 0;
}

// The hook runs before std::exit, which does not destroy automatic objects on the stack. Only the
// low byte of the code survives, so 256 ends as 0.
void DosKernel::Terminate(int code) {
  if (terminateHook_) terminateHook_(code);
  std::exit(code & 0xFF);
}

void DosKernel::CheckBreak() {
  if (!breakPending_) return;
  // Cleared before the handler runs, so a call back into CheckBreak from there does not handle the
  // same break twice. A handler returning true lets the program go on; otherwise it ends with code
  // 1.
  breakPending_ = false;
  if (breakHandler_ != nullptr && breakHandler_()) return;
  Terminate(1);
}

}  // namespace zx::pc::dos

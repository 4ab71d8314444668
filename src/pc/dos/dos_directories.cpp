// Directory services of the kernel: find first and next, the current directory, drives, free space,
// delete, rename, make and remove directory, attributes.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "pc/dos/dos_kernel.h"
#include "pc/dos/dos_names.h"

namespace zx::pc::dos {
namespace {

// Breaks a host time stamp into local calendar fields. struct tm counts years from 1900 and months
// from 0, so January 2024 arrives as 124 and 0 and leaves as 2024 and 1.
DateTime LocalOf(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0,
                  tm.tm_wday};
}

// The DOS view of a host entry: directory, hidden (a dot name), read-only (not writable for us),
// archive for files.
bool Describe(const std::string& host, const std::string& name, Dta& out) {
  struct stat st {};
  // stat follows symbolic links; when the target is gone, lstat describes the link itself, so a
  // dangling link still gets an entry. Only when both fail is the name left out.
  if (::stat(host.c_str(), &st) != 0 && ::lstat(host.c_str(), &st) != 0) return false;
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= attr::kDirectory;
  } else {
    a |= attr::kArchive;
    if (::access(host.c_str(), W_OK) != 0) a |= attr::kReadOnly;
  }
  // The length test keeps "." from being marked hidden, and ".." is excluded by name.
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= attr::kHidden;
  out.attribute = a;
  const DateTime t = LocalOf(st.st_mtime);
  out.date = PackDate(t);
  out.time = PackTime(t);
  // The DOS size field has 32 bits, so a larger file shows as UINT32_MAX instead of wrapping to a
  // small number.
  out.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
  out.name = name;
  return true;
}

// True when outer is a leading part of inner, or the same path. The size test must come first,
// because std::equal reads as many elements of inner as outer has.
bool Below(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

}  // namespace

// A null pointer selects the kernel's own default area, so dta_ can always be written through. The
// caller keeps ownership of its Dta, which must outlive its use here.
Dta* DosKernel::SetDta(Dta* dta) {
  Dta* old = dta_;
  dta_ = dta != nullptr ? dta : &defaultDta_;
  return old;
}

// Takes the whole directory in one pass, puts the first match in the current Dta and leaves the
// others in its pending list for FindNext. Because the search state lives in the Dta, a program
// can switch areas with SetDta and run searches inside each other.
int DosKernel::FindFirst(std::string_view pattern, std::uint8_t attributes) {
  ResolvedPath r = drives_.Resolve(pattern, true);
  if (r.error != 0) return Fail(r.error);
  if (r.components.empty()) return Fail(err::kNoMoreFiles);
  // A request for the volume label alone, with or without the archive and read-only bits, finds
  // nothing.
  if ((attributes & ~attr::kArchive & ~attr::kReadOnly) == attr::kVolume) return Fail(err::kNoMoreFiles);
  // The last component is the pattern; those before it name the directory to scan. An unreadable
  // or absent directory leaves the list empty and so ends as "no more files".
  const std::string wanted = r.components.back();
  r.components.pop_back();
  const bool root = r.components.empty();
  const std::string dir = DriveMap::Join(drives_.Root(r.drive), r.components);

  std::vector<Dta> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      const bool dots = name == "." || name == "..";
      if (dots && root) continue;  // the root of a drive has neither
      if (!WildcardMatch(wanted, name)) continue;
      Dta entry;
      if (!Describe(dir + (dir == "/" ? "" : "/") + name, name, entry)) continue;
      // Hidden, system and directory entries appear only if the caller asked for every such bit
      // they carry: a hidden directory needs both bits. Plain and read-only files match any
      // request that gets this far.
      const std::uint8_t special = entry.attribute & (attr::kHidden | attr::kSystem | attr::kDirectory);
      if ((special & ~attributes) != 0) continue;
      found.push_back(std::move(entry));
    }
    ::closedir(d);
  }
  if (found.empty()) return Fail(err::kNoMoreFiles);
  // Host directory order is arbitrary, so entries are sorted: the dot entries first, then by name
  // without regard to case. The final byte comparison separates names that differ only in case,
  // such as "a" and "A", and keeps the order repeatable.
  std::sort(found.begin(), found.end(), [](const Dta& a, const Dta& b) {
    const bool ad = a.name == "." || a.name == "..", bd = b.name == "." || b.name == "..";
    if (ad != bd) return ad;
    const int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  // With A, B, C stored as C, B, A, each step is a cheap pop_back.
  std::reverse(found.begin(), found.end());  // taken from the back
  *dta_ = std::move(found.back());
  found.pop_back();
  // This has to follow the assignment to *dta_, which replaces the pending list along with the
  // other fields.
  dta_->pending = std::move(found);
  return 0;
}

int DosKernel::FindNext() {
  if (dta_->pending.empty()) return Fail(err::kNoMoreFiles);
  // The list is moved out first because the next entry lives inside the Dta that is about to be
  // overwritten.
  std::vector<Dta> rest = std::move(dta_->pending);
  Dta next = std::move(rest.back());
  rest.pop_back();
  *dta_ = std::move(next);
  dta_->pending = std::move(rest);
  return 0;
}

// Drive 0 means the current drive and 1 the first one, hence the subtraction. The result has no
// leading backslash: components DOS and BIN give DOS\BIN, and the root gives an empty string.
int DosKernel::GetCurrentDirectory(int drive, std::string& path) const {
  const int d = drive == 0 ? drives_.currentDrive() : drive - 1;
  if (!drives_.IsMounted(d)) {
    lastError_ = DescribeError(err::kInvalidDrive);
    return -err::kInvalidDrive;
  }
  path.clear();
  for (const auto& c : drives_.CurrentDirectory(d)) {
    if (!path.empty()) path += '\\';
    path += c;
  }
  return 0;
}

int DosKernel::ChangeDirectory(std::string_view path) {
  if (path.empty()) return Fail(err::kPathNotFound);
  const ResolvedPath r = drives_.Resolve(path);
  // For a directory operation a missing name counts as a missing path, so code 2 becomes 3; other
  // errors pass through.
  if (r.error != 0) return Fail(r.error == err::kFileNotFound ? err::kPathNotFound : r.error);
  if (!r.found || !r.isDirectory) return Fail(err::kPathNotFound);
  drives_.SetCurrentDirectory(r.drive, r.components);
  return 0;
}

// The result is the number of drives, not a status.
int DosKernel::SetDrive(int drive) {
  drives_.SetCurrentDrive(drive);
  return DriveMap::kDrives;
}

int DosKernel::FreeSpace(int drive, DiskFree& out) {
  const int d = drive == 0 ? drives_.currentDrive() : drive - 1;
  if (!drives_.IsMounted(d)) return Fail(err::kInvalidDrive);
  struct statvfs vfs {};
  if (::statvfs(drives_.Root(d).c_str(), &vfs) != 0) return FailErrno(errno, false);
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when the host leaves that at
  // zero.
  const std::uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  out.bytesPerSector = 512;
  // Clusters are expressed in 512-byte sectors, at least one each: a 4096-byte unit gives 8
  // sectors per cluster.
  out.sectorsPerCluster = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, unit / 512));
  const std::uint64_t cluster = std::uint64_t{out.bytesPerSector} * out.sectorsPerCluster;
  out.freeBytes = std::uint64_t{vfs.f_bavail} * unit;
  out.totalBytes = std::uint64_t{vfs.f_blocks} * unit;
  // Cluster counts are capped at 32 bits, while the byte totals stay 64 bits wide, so on a huge
  // volume the two need not agree.
  out.freeClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.freeBytes / cluster, UINT32_MAX));
  out.totalClusters = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.totalBytes / cluster, UINT32_MAX));
  return 0;
}

int DosKernel::Delete(std::string_view path) {
  ResolvedPath r;
  if (int rc = ResolveExisting(path, r); rc < 0) return rc;
  if (r.isDirectory) return Fail(err::kAccessDenied);
  // A file that another open (here or in another process) holds is not deleted.
  if (const int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); fd >= 0) {
    // Asking for a deny-all share is only a probe, dropped when the descriptor closes. If the file
    // cannot be opened at all, the probe is skipped and unlink decides.
    const int share = AcquireShare(fd, false, Access::kRead, Share::kDenyAll);
    ::close(fd);
    if (share != 0) return Fail(err::kSharingViolation);
  }
  if (::unlink(r.host.c_str()) != 0) return FailErrno(errno, true);
  return 0;
}

int DosKernel::Rename(std::string_view from, std::string_view to) {
  ResolvedPath a;
  if (int rc = ResolveExisting(from, a); rc < 0) return rc;
  const ResolvedPath b = drives_.Resolve(to);
  if (b.error != 0) return Fail(b.error == err::kFileNotFound ? err::kPathNotFound : b.error);
  if (a.drive != b.drive) return Fail(err::kNotSameDevice);
  // The host rename would silently replace an existing target, so that case is refused beforehand.
  if (b.found) return Fail(err::kAccessDenied);
  // The sharing probe applies to files only; a directory goes straight to the host rename.
  if (!a.isDirectory) {
    if (const int fd = ::open(a.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); fd >= 0) {
      const int share = AcquireShare(fd, false, Access::kRead, Share::kDenyAll);
      ::close(fd);
      if (share != 0) return Fail(err::kSharingViolation);
    }
  }
  if (::rename(a.host.c_str(), b.host.c_str()) != 0) return FailErrno(errno, false);
  return 0;
}

int DosKernel::MakeDirectory(std::string_view path) {
  const ResolvedPath r = drives_.Resolve(path);
  if (r.error != 0) return Fail(r.error == err::kFileNotFound ? err::kPathNotFound : r.error);
  if (r.components.empty() || r.found) return Fail(err::kAccessDenied);
  // The host umask still reduces these permissions.
  if (::mkdir(r.host.c_str(), 0777) != 0) return FailErrno(errno, false);
  return 0;
}

int DosKernel::RemoveDirectory(std::string_view path) {
  const ResolvedPath r = drives_.Resolve(path);
  if (r.error != 0) return Fail(r.error == err::kFileNotFound ? err::kPathNotFound : r.error);
  if (!r.found || !r.isDirectory) return Fail(err::kPathNotFound);
  if (r.components.empty()) return Fail(err::kAccessDenied);
  // The drive's current directory may not be removed, nor any parent of it: with A\B current,
  // removing A or A\B is refused, but A\B\C is allowed.
  if (Below(drives_.CurrentDirectory(r.drive), r.components)) return Fail(err::kCurrentDirectory);
  if (::rmdir(r.host.c_str()) != 0) return FailErrno(errno, false);
  return 0;
}

int DosKernel::GetAttributes(std::string_view path) {
  ResolvedPath r;
  if (int rc = ResolveExisting(path, r); rc < 0) return rc;
  Dta entry;
  // The root has no last component, so an empty name is passed, which can never look hidden.
  if (!Describe(r.host, r.components.empty() ? std::string{} : r.components.back(), entry))
    return FailErrno(errno, true);
  return entry.attribute;
}

// The parent directory has to exist but the last name need not: weakly_canonical resolves links in
// the part that exists and keeps the rest as text.
int DosKernel::Truename(std::string_view path, std::string& out) {
  const ResolvedPath r = drives_.Resolve(path);
  if (r.error != 0) return Fail(r.error);
  if (!r.parentFound) return Fail(err::kPathNotFound);
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(r.host, ec);
  out = drives_.HostToDos(ec ? r.host : canonical.string());
  // When the resolved path has no DOS form, the answer falls back to the unresolved DOS path.
  if (out.empty()) out = r.DosPath();
  return 0;
}

}  // namespace zx::pc::dos

/*
 * Maps DOS share modes and record locks onto fcntl byte-range locks. AcquireShare probes the
 * marker bytes for conflicts, then leaves its own shared locks on them, while the range functions
 * work on data bytes that Clamp keeps below the markers. No state is kept here: the kernel holds
 * the locks, so a range must be unlocked through the open file description that locked it.
 */
#include "pc/dos/sharing_locks.h"

#include <fcntl.h>

#include <cerrno>

#include "pc/dos/dos_errors.h"

namespace zx::pc::dos {
namespace {

constexpr off_t kMarkers = off_t{1} << 62;
constexpr off_t kGuard = kMarkers, kHasRead = kMarkers + 1, kHasWrite = kMarkers + 2,
                kDeniesRead = kMarkers + 3, kDeniesWrite = kMarkers + 4;

struct flock Range(short type, off_t start, off_t length) {
  // Zeroing matters: the F_OFD commands require l_pid to be 0.
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

// Somebody else holds any lock on the byte.
bool HeldByOther(int fd, off_t at) {
  // A write-lock probe conflicts with shared locks too; locks of this same description never
  // conflict.
  struct flock fl = Range(F_WRLCK, at, 1);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool SetLock(int fd, short type, off_t at, off_t length, bool wait) {
  struct flock fl = Range(type, at, length);
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

off_t Clamp(std::uint64_t v) {
  // Offsets from 2^62 up become 2^62 - 1, so a range starting there gets length 0 and LockRange
  // returns 0 without locking.
  return v >= static_cast<std::uint64_t>(kMarkers) ? kMarkers - 1 : static_cast<off_t>(v);
}

}  // namespace

int AcquireShare(int fd, bool fdWritable, Access access, Share share) {
  const bool reads = access != Access::kWrite;
  const bool writes = access != Access::kRead;
  const bool deniesRead = share == Share::kDenyAll || share == Share::kDenyRead;
  const bool deniesWrite = share == Share::kDenyAll || share == Share::kDenyWrite;

  // The guard makes test-and-set one step between writers; a read-only descriptor cannot take it.
  const bool guarded = fdWritable && SetLock(fd, F_WRLCK, kGuard, 1, true);
  int result = 0;
  if ((reads && HeldByOther(fd, kDeniesRead)) || (writes && HeldByOther(fd, kDeniesWrite)) ||
      (deniesRead && HeldByOther(fd, kHasRead)) || (deniesWrite && HeldByOther(fd, kHasWrite))) {
    result = err::kSharingViolation;
  } else {
    // Shared locks let compatible opens hold the same marker together. A reader denying writes
    // marks kHasRead and kDeniesWrite; a later writer then fails on kDeniesWrite.
    if (reads) SetLock(fd, F_RDLCK, kHasRead, 1, false);
    if (writes) SetLock(fd, F_RDLCK, kHasWrite, 1, false);
    if (deniesRead) SetLock(fd, F_RDLCK, kDeniesRead, 1, false);
    if (deniesWrite) SetLock(fd, F_RDLCK, kDeniesWrite, 1, false);
  }
  // Released only after the markers are set, so the next guarded open sees them.
  if (guarded) SetLock(fd, F_UNLCK, kGuard, 1, false);
  return result;
}

int LockRange(int fd, bool fdWritable, std::uint64_t offset, std::uint64_t length) {
  const off_t start = Clamp(offset);
  const off_t len = Clamp(offset + length) - start;
  if (len <= 0) return 0;
  // An exclusive lock needs a writable descriptor; a read-only one locks shared, which still keeps
  // every writer and exclusive locker out.
  if (!SetLock(fd, fdWritable ? F_WRLCK : F_RDLCK, start, len, false)) return err::kLockViolation;
  return 0;
}

void UnlockRange(int fd, std::uint64_t offset, std::uint64_t length) {
  const off_t start = Clamp(offset);
  const off_t len = Clamp(offset + length) - start;
  if (len > 0) SetLock(fd, F_UNLCK, start, len, false);
}

bool RangeLockedByOther(int fd, std::uint64_t offset, std::uint64_t length) {
  const off_t start = Clamp(offset);
  const off_t len = Clamp(offset + length) - start;
  if (len <= 0) return false;
  // Probing for write also finds the shared locks that read-only descriptors place.
  struct flock fl = Range(F_WRLCK, start, len);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace zx::pc::dos

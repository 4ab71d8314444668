// Sharing modes and record locks between processes, on host open-file-description locks.
//
// Every DOS open of a file places shared locks on marker bytes far beyond any data (2^62): one for
// each access it has (read, write) and one for each access it denies. A later open conflicts when it
// wants an access somebody denies, or denies an access somebody has. Record locks are exclusive locks
// on the real byte range. Locks belong to the open file description, so two opens in one process
// conflict as two processes do, and everything is released when the host descriptor closes.
#pragma once

#include <cstdint>

namespace zx::pc::dos {

enum class Access { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class Share { kCompatibility = 0, kDenyAll = 1, kDenyWrite = 2, kDenyRead = 3, kDenyNone = 4 };

// 0, or err::kSharingViolation when another open's access or denial conflicts.
int AcquireShare(int fd, bool fdWritable, Access access, Share share);

// 0, or err::kLockViolation when another open holds part of the range.
int LockRange(int fd, bool fdWritable, std::uint64_t offset, std::uint64_t length);
void UnlockRange(int fd, std::uint64_t offset, std::uint64_t length);
// Another open holds a record lock over part of the range.
bool RangeLockedByOther(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace zx::pc::dos

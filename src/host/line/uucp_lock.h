// The UUCP lock file of a serial device: LCK..ttyS0 in /var/lock (or /run/lock), holding the owner's PID
// as ten ASCII digits and a newline. A lock whose process is gone is stale and is taken over.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zx::host {

class UucpLock {
 public:
  enum class Result {
    kLocked,     // the lock file is ours
    kHeld,       // another live process holds it (holder())
    kNoLockDir,  // no lock directory we may write: the device is used without a lock
  };

  UucpLock() = default;
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  UucpLock& operator=(UucpLock&& other) noexcept {
    if (this != &other) {
      Release();
      path_ = std::move(other.path_);
      owned_ = other.owned_;
      holder_ = other.holder_;
      other.owned_ = false;
      other.holder_ = 0;
    }
    return *this;
  }

  static std::vector<std::string> DefaultDirs() { return {"/var/lock", "/run/lock"}; }
  // "LCK..ttyS0" for /dev/ttyS0; a device below a folder of /dev keeps its folder: "LCK..pts_3".
  static std::string FileName(const std::string& devicePath);

  Result Acquire(const std::string& devicePath, const std::vector<std::string>& dirs = DefaultDirs());
  void Release();

  pid_t holder() const { return holder_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool owned_ = false;
  pid_t holder_ = 0;
};

}  // namespace zx::host

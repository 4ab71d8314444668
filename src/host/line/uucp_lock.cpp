#include "host/line/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace zx::host {
namespace {

// The PID in a lock file, or 0 when it cannot be read as one.
pid_t ReadPid(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  return static_cast<pid_t>(std::strtol(buf, nullptr, 10));
}

// Locks this process holds: a lock file with our own PID is only free when none of ours has it.
std::set<std::string>& OurLocks() {
  static std::set<std::string> locks;
  return locks;
}
std::mutex& OurLocksMutex() {
  static std::mutex m;
  return m;
}

bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::string UucpLock::FileName(const std::string& devicePath) {
  std::string name = devicePath;
  if (name.starts_with("/dev/")) name = name.substr(5);
  else if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

UucpLock::Result UucpLock::Acquire(const std::string& devicePath, const std::vector<std::string>& dirs) {
  Release();
  std::string dir;
  for (const std::string& d : dirs) {
    struct stat st {};
    if (::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(d.c_str(), W_OK) == 0) {
      dir = d;
      break;
    }
  }
  if (dir.empty()) return Result::kNoLockDir;
  path_ = dir + "/" + FileName(devicePath);

  // Written under a temporary name and linked into place, so nobody ever reads a half-written lock.
  const std::string temp = dir + "/LTMP." + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Result::kNoLockDir;
  char text[16];
  const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const bool written = ::write(fd, text, static_cast<std::size_t>(len)) == len;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return Result::kNoLockDir;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::lock_guard guard(OurLocksMutex());
    if (OurLocks().count(path_) != 0) {
      ::unlink(temp.c_str());
      holder_ = ::getpid();
      return Result::kHeld;
    }
    if (::link(temp.c_str(), path_.c_str()) == 0) {
      ::unlink(temp.c_str());
      owned_ = true;
      holder_ = ::getpid();
      OurLocks().insert(path_);
      return Result::kLocked;
    }
    if (errno != EEXIST) break;
    const pid_t pid = ReadPid(path_);
    if (pid != ::getpid() && Alive(pid)) {
      ::unlink(temp.c_str());
      holder_ = pid;
      return Result::kHeld;
    }
    ::unlink(path_.c_str());  // stale: its process is gone (or it is a leftover with our PID)
  }
  ::unlink(temp.c_str());
  return Result::kNoLockDir;
}

void UucpLock::Release() {
  if (owned_) {
    if (ReadPid(path_) == ::getpid()) ::unlink(path_.c_str());
    std::lock_guard guard(OurLocksMutex());
    OurLocks().erase(path_);
  }
  owned_ = false;
  holder_ = 0;
}

}  // namespace zx::host

// Helpers for DOS tests: a scratch host directory, and a second real process that holds a file.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos/dos_kernel.h"

namespace zx::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/zxdos.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  void MakeDir(const std::string& rel) const { std::filesystem::create_directories(path_ + "/" + rel); }
  void Write(const std::string& rel, const std::string& contents) const {
    std::ofstream(path_ + "/" + rel, std::ios::binary) << contents;
  }

 private:
  std::string path_;
};

// A child process that, through its own kernel with C: on `root`, opens `dosPath` with `mode` and
// optionally locks a record, then holds it until destroyed.
class HoldingProcess {
 public:
  HoldingProcess(const std::string& root, const std::string& dosPath, int mode, std::uint32_t lockOffset = 0,
                 std::uint32_t lockLength = 0) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      pc::VirtualClock clock;
      std::vector<std::uint8_t> memory(1 << 20);
      pc::dos::DosKernel kernel(clock, memory);
      kernel.Mount('C', root);
      const int h = kernel.Open(dosPath, mode);
      char status = h >= 0 ? 'y' : 'n';
      if (h >= 0 && lockLength > 0 && kernel.LockRecord(h, lockOffset, lockLength) != 0) status = 'n';
      if (write(ready[1], &status, 1) != 1) _exit(2);
      char c;
      while (read(release[0], &c, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char status = 'n';
    if (read(ready[0], &status, 1) != 1) status = 'n';
    close(ready[0]);
    ok_ = status == 'y';
  }
  ~HoldingProcess() { Release(); }
  bool ok() const { return ok_; }
  void Release() {
    if (pid_ <= 0) return;
    close(release_);
    int st;
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ok_ = false;
};

}  // namespace zx::testing

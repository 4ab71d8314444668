// A small tmpfs of its own for tests of a full disk: mounted when the test runs as root (and may mount),
// otherwise not there, and the test says why it skips.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zx::testing {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& size = "64k") {
    char tmpl[] = "/tmp/zxfull.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    path_ = tmpl;
    if (geteuid() != 0) {
      why_ = "not root: no tmpfs can be mounted";
      return;
    }
    const std::string options = "size=" + size + ",mode=0777";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = "mounting a tmpfs failed (no CAP_SYS_ADMIN here)";
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

  // Fills the file system to the last byte with one file (`name`), so that the next write finds no room.
  void Fill(const std::string& name = "filler") const {
    const std::string file = path_ + "/" + name;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return;
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    std::fflush(f);
    while (std::fwrite(block, 1, 1, f) == 1 && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace zx::testing

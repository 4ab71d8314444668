// Drive letters mounted on host directories, the current directory of each drive, and the
// resolution of DOS paths onto the host tree (case-insensitive, never above a mount's root).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zx::pc::dos {

struct ResolvedPath {
  int error = 0;                        // DOS error when the path is unusable (3, 15, 2)
  int drive = 0;                        // 0 = A
  std::vector<std::string> components;  // from the drive's root, in their host spelling
  std::string host;                     // the host path
  bool parentFound = false;             // every directory on the way exists
  bool found = false;                   // the last component exists too
  bool isDirectory = false;
  std::string DosPath() const;          // "C:\A\B"
};

class DriveMap {
 public:
  static constexpr int kDrives = 26;

  DriveMap();
  // `hostDir` must be an absolute host directory; a trailing "/" is dropped.
  bool Mount(char letter, std::string hostDir);
  bool IsMounted(int drive) const { return drive >= 0 && drive < kDrives && !roots_[drive].empty(); }
  const std::string& Root(int drive) const { return roots_[drive]; }

  int currentDrive() const { return current_; }
  bool SetCurrentDrive(int drive);
  const std::vector<std::string>& CurrentDirectory(int drive) const { return cwd_[drive]; }
  void SetCurrentDirectory(int drive, std::vector<std::string> components) {
    cwd_[drive] = std::move(components);
  }

  // `wildcards` allows "*" and "?" in the last component (a search pattern, not looked up).
  ResolvedPath Resolve(std::string_view dosPath, bool wildcards = false) const;
  // The DOS form of a host path under one of the mounts (the deepest one), or "" when none holds it.
  std::string HostToDos(std::string_view hostPath) const;

  static std::string Join(const std::string& root, const std::vector<std::string>& components);

 private:
  std::array<std::string, kDrives> roots_;
  std::array<std::vector<std::string>, kDrives> cwd_;
  int current_ = 2;
};

// "--drive C=DIR": a letter, "=" and a directory.
bool ParseDriveOption(std::string_view text, char& letter, std::string& dir);

}  // namespace zx::pc::dos

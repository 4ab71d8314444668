#include "app/program_dir_setup.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "pc/dos.h"
#include "pc/dos/dos_names.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace zx::app {
namespace fs = std::filesystem;

namespace {

bool HasAnyCase(const fs::path& dir, const std::string& upperName) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == upperName) return true;
  }
  return false;
}

// DOS refuses some characters in names (| * ? < > " :): a program directory with one is rejected at
// start-up, so nothing may be made or written there first.
bool DosCanName(const fs::path& dir) {
  for (const fs::path& part : dir.relative_path())
    if (!pc::dos::IsValidNameComponent(part.string(), false)) return false;
  return true;
}

}  // namespace

std::string ShippedFilesDir() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const fs::path& candidate : {self.parent_path().parent_path() / "share" / "zxpulse",
                                      self.parent_path() / "share", self.parent_path().parent_path() / "share"}) {
      if (fs::is_directory(candidate, ec)) return candidate.string();
    }
  }
  return "";
}

bool PrepareProgramDir(std::string& hostDir, std::string& error) {
  const char* zxpath = std::getenv("ZXPATH");
  std::error_code ec;
  if (zxpath != nullptr && *zxpath != '\0') {
    // Given by the user, in DOS form (C:\...) or as a host path.
    const std::string value = zxpath;
    if (value.size() >= 2 && value[1] == ':') {
      pc::dos::SetEnv("ZXPATH", value);
      hostDir = pc::machine().dos().HostPath(value);
      return true;
    }
    hostDir = fs::absolute(value, ec).string();
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      error = "neither ZXPATH nor HOME is set: no program directory";
      return false;
    }
    hostDir = (fs::path(home) / ".zxpulse").string();
    if (DosCanName(hostDir)) fs::create_directories(hostDir, ec);
    if (ec) {
      error = "cannot create " + hostDir + ": " + ec.message();
      return false;
    }
  }
  // A directory with neither ZX.CNF nor ZX.WIN is new: it gets the shipped files before anything loads.
  if (DosCanName(hostDir) && fs::is_directory(hostDir, ec) && !HasAnyCase(hostDir, "ZX.CNF") &&
      !HasAnyCase(hostDir, "ZX.WIN")) {
    const std::string shipped = ShippedFilesDir();
    if (!shipped.empty()) {
      for (const auto& entry : fs::directory_iterator(shipped, ec)) {
        if (!entry.is_regular_file()) continue;
        const fs::path target = fs::path(hostDir) / entry.path().filename();
        if (!fs::exists(target)) fs::copy_file(entry.path(), target, ec);
      }
    }
  }
  pc::dos::SetEnv("ZXPATH", pc::machine().dos().HostToDos(hostDir));
  return true;
}

}  // namespace zx::app

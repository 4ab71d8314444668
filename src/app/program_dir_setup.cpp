#include "app/program_dir_setup.h"

#include <unistd.h>

#include <cctype>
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

namespace {

// Every part of the path is a name DOS accepts; a directory the program could not name is left alone.
bool DosCanName(const fs::path& dir) {
  for (const fs::path& part : dir.relative_path())
    if (!pc::dos::IsValidNameComponent(part.string(), false)) return false;
  return true;
}

// A directory with neither ZX.CNF nor ZX.WIN is new: it gets the shipped files before anything loads.
void SeedIfNew(const std::string& hostDir) {
  std::error_code ec;
  if (!DosCanName(hostDir) || !fs::is_directory(hostDir, ec) || HasAnyCase(hostDir, "ZX.CNF") || HasAnyCase(hostDir, "ZX.WIN")) return;
  const std::string shipped = ShippedFilesDir();
  if (shipped.empty()) return;
  for (const auto& entry : fs::directory_iterator(shipped, ec)) {
    if (!entry.is_regular_file()) continue;
    const fs::path target = fs::path(hostDir) / entry.path().filename();
    if (!fs::exists(target)) fs::copy_file(entry.path(), target, ec);
  }
}

bool PrepareDefaultDir(std::string& hostDir, std::string& error) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    error = "neither ZXPATH nor HOME is set: no program directory";
    return false;
  }
  hostDir = (fs::path(home) / ".zxpulse").string();
  std::error_code ec;
  if (DosCanName(hostDir)) fs::create_directories(hostDir, ec);
  if (ec) {
    error = "cannot create " + hostDir + ": " + ec.message();
    return false;
  }
  SeedIfNew(hostDir);
  return true;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The host directory ZXPATH names: DOS form (a drive letter alone, or with a path) through the drives,
// anything else a host path. Empty when it names no directory.
std::string HostDirOf(const std::string& value) {
  std::error_code ec;
  const bool dosForm = (value.size() == 1 && std::isalpha(static_cast<unsigned char>(value[0]))) ||
                       (value.size() >= 2 && value[1] == ':');
  const std::string host =
      dosForm ? pc::machine().dos().HostPath(value.size() == 1 ? value + ":" : value) : fs::absolute(value, ec).string();
  return !host.empty() && fs::is_directory(host, ec) ? host : "";
}

}  // namespace

bool PrepareProgramDir(std::string& hostDir, std::string& error) {
  const char* zxpath = std::getenv("ZXPATH");
  const std::string given = zxpath != nullptr ? zxpath : "";
  const std::string value = Trimmed(given);
  if (!value.empty()) {
    hostDir = HostDirOf(value);
    if (!hostDir.empty()) {
      SeedIfNew(hostDir);
      const bool dosForm = value.size() == 1 || value[1] == ':';
      pc::dos::SetEnv("ZXPATH", dosForm ? value : pc::machine().dos().HostToDos(hostDir));
      return true;
    }
    // Not usable: the program says so with the value as the user gave it, then works from the
    // directory it uses when ZXPATH is unset.
    pc::dos::SetEnv("ZXPATH", given);
    std::string ignored;
    if (PrepareDefaultDir(hostDir, ignored)) pc::dos::SetEnv("ZXHOME", pc::machine().dos().HostToDos(hostDir));
    return true;
  }
  if (!PrepareDefaultDir(hostDir, error)) return false;
  const std::string dosDir = pc::machine().dos().HostToDos(hostDir);
  pc::dos::SetEnv("ZXPATH", dosDir);
  pc::dos::SetEnv("ZXHOME", dosDir);
  return true;
}

void StartInHostDirectory() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return;
  const std::string dosDir = pc::machine().dos().HostToDos(cwd.string());
  if (dosDir.size() < 2 || dosDir[1] != ':') return;
  if (pc::machine().dos().ChangeDirectory(dosDir) != 0) return;
  pc::machine().dos().SetDrive(std::toupper(static_cast<unsigned char>(dosDir[0])) - 'A');
}

}  // namespace zx::app

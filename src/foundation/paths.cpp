/*
 * Builds file paths and moves between drives and directories. Changes go through SelectAndChange,
 * which sets the drive as well as the directory; ChangeDirectory uses it a second time to go back
 * after a failure. EnterDirectory records the starting point before it moves.
 */
#include "foundation/paths.h"

#include <cstdio>

#include "foundation/print.h"
#include "foundation/program_dir.h"
#include "foundation/text_helpers.h"
#include "pc/dos.h"

namespace zx::foundation {

std::string programDir;
std::string startDir;

// A result too long for dest is cut to size - 1 characters and still ends in NUL.
void ProgramPath(char* dest, std::size_t size, const char* name) {
  if (size == 0) return;
  std::snprintf(dest, size, "%s\\%s", programDir.c_str(), name);
}

std::string ProgramPath(const char* name) { return programDir + "\\" + name; }

void DirectoryFilePath(char* dest, std::size_t size, const char* directoryPath, const char* directoryName) {
  if (size == 0) return;
  std::snprintf(dest, size, "%s\\%s.DIR", directoryPath, directoryName);
}

std::string CurrentDirectoryText() {
  std::string dir;
  // Drive 0 here means the current drive, whereas GetDrive counts from 0 for A, so 2 becomes "C".
  pc::dos::GetCurrentDirectory(0, dir);
  std::string text(1, static_cast<char>('A' + pc::dos::GetDrive()));
  text += ":\\";
  text += dir;
  return text;
}

namespace {

int SelectAndChange(const char* path) {
  char copy[kPathText];
  CopyBounded(copy, path, sizeof copy - 1);
  // Needed before the drive letter is turned into a number: 'c' must become 'C' for the
  // subtraction to give 2.
  UpperCase(copy);
  if (copy[0] != '\0' && copy[1] == ':') {
    pc::dos::SetDrive(copy[0] - 'A');
    // A bare "C:" is completed to "C:\", so it leads to the root of that drive.
    if (copy[2] == '\0') CopyBounded(copy + 2, "\\", 2);
  }
  return pc::dos::ChangeDirectory(copy);
}

}  // namespace

int ChangeDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return 1;
  const std::string remembered = CurrentDirectoryText();
  if (SelectAndChange(path) < 0) {
    // The drive may already have been switched when the directory change failed, so the remembered
    // text, which includes the drive, restores both.
    SelectAndChange(remembered.c_str());
    return 0;
  }
  return 1;
}

void EnterDirectory(const char* path) {
  // Must come before the change, or startDir would hold the new directory.
  startDir = CurrentDirectoryText();
  if (path != nullptr && path[0] != '\0') ChangeDirectory(path);
}

char ShowCurrentDirectory() {
  const std::string dir = CurrentDirectoryText();
  Print("   Current Directory: %s\n", dir.c_str());
  return dir[0];
}

// One character stands for the whole set, the first match winning: a file both hidden and system
// shows 's'.
char AttributeChar(std::uint8_t attributes) {
  if (attributes & pc::dos::attr::kDirectory) return '\\';
  if (attributes & pc::dos::attr::kVolume) return 'v';
  if (attributes & pc::dos::attr::kSystem) return 's';
  if (attributes & pc::dos::attr::kHidden) return 'h';
  if (attributes & pc::dos::attr::kReadOnly) return 'r';
  return ' ';
}

}  // namespace zx::foundation

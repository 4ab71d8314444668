// Path helpers: names in the program directory, the phone directory file, and changing the current
// drive and directory together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zx::foundation {

constexpr std::size_t kPathText = 261;  // a DOS path of up to 260 characters and its NUL

// programDir + "\" + name.
void ProgramPath(char* dest, std::size_t size, const char* name);
std::string ProgramPath(const char* name);
// The directory path setting + "\" + the directory name setting + ".DIR" (settings DP and PD).
void DirectoryFilePath(char* dest, std::size_t size, const char* directoryPath, const char* directoryName);

// The current drive and directory, "C:\DIR".
std::string CurrentDirectoryText();
// 1 on success or for an empty path, 0 on failure (the current directory stays as it was).
int ChangeDirectory(const char* path);
void EnterDirectory(const char* path);
// Prints the current directory line; returns its drive letter.
char ShowCurrentDirectory();
char AttributeChar(std::uint8_t attributes);

}  // namespace zx::foundation

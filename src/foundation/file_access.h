// All file work of the program: opens in a sharing mode that lets other stations in, with sharing
// conflicts (and only those) retried about half a minute, block reads and writes with retries, record locks, and one
// uniform report of every failure.
#pragma once

#include <cstdint>

namespace zx::foundation {

// A buffered line-reading stream on a DOS handle, opened read-only in text mode (CR LF reads as LF,
// Ctrl-Z ends the text).
struct TextStream;

// Readers whose lines may begin with Ctrl-Z (an empty line to them) ask for it to be read as a character.
enum class CtrlZ { kEndsText, kIsACharacter };
TextStream* OpenTextForRead(const char* path, CtrlZ ctrlZ = CtrlZ::kEndsText);
// Like fgets: at most size - 1 characters up to and including the line feed; nullptr at the end.
char* ReadTextLine(TextStream* stream, char* dest, int size);
int ReadTextChar(TextStream* stream);  // -1 at the end
int CloseText(TextStream* stream);

// The access mode with the sharing rule applied (deny-none from DOS 3 on).
int SharedMode(int access);

int CreateFile(const char* path);  // handle, or -1 after the report
// Replaces the file at path by `count` bytes: they go to a temporary file beside it (the name with the
// extension "$$$") that takes the old file's place only once written whole. 0 when done; -1 after the
// report, the old file untouched.
int WriteWholeFile(const char* path, const std::uint8_t* data, long count);
int CloseFile(int handle, const char* path);
long ReadBlock(int handle, std::uint8_t* dest, long count);
long WriteBlock(int handle, const std::uint8_t* source, long count);
void LockRegion(int handle, std::uint32_t offset, std::uint32_t length);
void UnlockRegion(int handle, std::uint32_t offset, std::uint32_t length);
bool FileExists(const char* name);

int CloseAllFiles();
int FreeHandles();
// Line-reading streams that can still be opened.
int FreeTextStreams();

}  // namespace zx::foundation

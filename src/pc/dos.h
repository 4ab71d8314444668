// DOS services (INT 21h) of the current machine, for the program. Results follow DOS: a value >= 0,
// or a negative DOS error code (pc/dos/dos_errors.h); ExtendedError() tells more (function 59h).
// Every call is a service point, and a pending Ctrl-Break runs the INT 23h handler first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/clock.h"
#include "pc/dos/dos_errors.h"
#include "pc/dos/dos_types.h"

namespace zx::pc::dos {

// Files (3Ch-42h, 5Ch, 57h).
int Open(std::string_view path, int accessAndShare);
int Create(std::string_view path, std::uint8_t attributes = 0);
int Close(int handle);
long Read(int handle, std::span<std::uint8_t> buffer);
long Write(int handle, std::span<const std::uint8_t> data);
std::int64_t Seek(int handle, std::int64_t offset, int origin);  // 0 start, 1 current, 2 end
int LockRecord(int handle, std::uint32_t offset, std::uint32_t length);
int UnlockRecord(int handle, std::uint32_t offset, std::uint32_t length);
int GetFileTime(int handle, std::uint16_t& date, std::uint16_t& time);
int SetFileTime(int handle, std::uint16_t date, std::uint16_t time);
ExtendedErrorInfo ExtendedError();
// The process handle table (20 entries): the system file table index, 0xFF when unused.
std::uint8_t HandleEntry(int handle);
constexpr int kHandleCount = kHandles;

// Search (1Ah, 2Fh, 4Eh, 4Fh).
Dta* SetDta(Dta* dta);
Dta* GetDta();
int FindFirst(std::string_view pattern, std::uint8_t attributes);
int FindNext();

// Directories and drives (0Eh, 19h, 36h, 39h-3Bh, 41h, 43h, 47h, 56h).
int GetCurrentDirectory(int drive, std::string& path);  // drive 0 = default, 1 = A; no leading "\"
int ChangeDirectory(std::string_view path);
int SetDrive(int drive);  // 0 = A; returns the number of drive letters
int GetDrive();           // 0 = A
int FreeSpace(int drive, DiskFree& out);  // drive 0 = default, 1 = A
int Delete(std::string_view path);
int Rename(std::string_view from, std::string_view to);
int MakeDirectory(std::string_view path);
int RemoveDirectory(std::string_view path);
int GetAttributes(std::string_view path);
// The canonical full path (function 60h): two spellings of one file give the same text.
int Truename(std::string_view path, std::string& out);
// The host path of an existing file or directory, for a command line a host program reads.
int HostPath(std::string_view path, std::string& out);

// Programs and environment (4Bh, 4Dh).
int Exec(std::string_view program, std::string_view commandTail);
int ExecArgv(std::string_view program, const std::vector<std::string>& args);
// Replaces the running program with `program` and `args`; the lines that can outlive it stay up for
// the program started after it. Returns only when it failed: a negative DOS error.
int ExecReplace(std::string_view program, const std::vector<std::string>& args);
// The running program's own file, in its DOS form.
std::string ProgramFile();
// What a program run by RunProgram gets of the machine.
struct RunOptions {
  int linePort = 0;          // 1..4: that COM port's line is its standard input and output; 0: none
  bool linePty = false;      // the line on a pty, for programs that need a terminal there
  bool console = true;       // it has the user's terminal (screen and keys) while it runs
  int timeLimitSeconds = 0;  // 0: no limit
  bool escapeEnds = false;   // with `console`: it does not read the keys, and the user's Esc ends it
};
// Runs argv[0] (a DOS or host path, or a bare name found through the host PATH) with the rest of argv
// as its arguments, never through a shell. 0 when it ran (ReturnCode() tells its exit code, 128 + the
// signal when one ended it), or a negative DOS error. While it has the line, the port's UART leaves the
// line alone; losing the carrier ends the program.
int RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
int ReturnCode();
// Why the last program run by RunProgram was ended by us rather than by itself.
enum class RunStop { kNone, kEscape, kCarrierLost, kTimeLimit };
RunStop LastRunStop();
std::optional<std::string> GetEnv(std::string_view name);
int SetEnv(std::string_view name, std::string_view value);

// Date and time (2Ah, 2Ch).
DateTime GetDate();
DateTime GetTime();

// Memory, in paragraphs (48h, 49h, 4Ah, 52h).
int Allocate(std::uint16_t paragraphs, std::uint16_t& segment, std::uint16_t& largest);
int Free(std::uint16_t segment);
int Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
std::uint16_t LargestFree();
std::uint16_t FirstMcb();

// 4Ch, 30h; INT 24h and INT 23h.
[[noreturn]] void Terminate(int code);
DosVersion Version();
void SetCriticalErrorHandler(CriticalErrorHandler handler);
CriticalErrorHandler GetCriticalErrorHandler();
void SetBreakHandler(BreakHandler handler);
BreakHandler GetBreakHandler();

}  // namespace zx::pc::dos

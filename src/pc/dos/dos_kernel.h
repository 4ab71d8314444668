// The DOS of the virtual PC: the INT 21h services the program calls, on the host file system.
// Results follow DOS: a handle or count >= 0, or a negative DOS error code; ExtendedError() tells
// the extended code with its class and suggested action (function 59h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/child_host.h"
#include "pc/clock.h"
#include "pc/dos/dos_errors.h"
#include "pc/dos/dos_types.h"
#include "pc/dos/drive_map.h"
#include "pc/dos/memory_arena.h"
#include "pc/dos/sharing_locks.h"

namespace zx::pc::dos {

// What a program started by the kernel gets of the machine.
struct ChildOptions {
  LineDevice* line = nullptr;  // handed to it as its standard input and output
  ChildLink link = ChildLink::kSocketPair;
  bool interactive = false;    // it has the user's terminal
  Micros timeLimit = 0;        // real time; 0: none
  bool endOnEscape = false;    // the user's Esc ends it (it does not read the keys)
};

class DosKernel {
 public:
  static constexpr int kHandles = dos::kHandles;
  static constexpr std::uint8_t kUnusedHandle = dos::kUnusedHandle;
  static constexpr int kStandardEntries = dos::kStandardEntries;
  static constexpr int kSystemFiles = 40;

  DosKernel(Clock& clock, std::span<std::uint8_t> memory);
  ~DosKernel();
  DosKernel(const DosKernel&) = delete;
  DosKernel& operator=(const DosKernel&) = delete;

  // Drives.
  bool Mount(char letter, std::string hostDir) { return drives_.Mount(letter, std::move(hostDir)); }
  const DriveMap& drives() const { return drives_; }
  // PATH and ZXPATH of the host in their DOS form (after the mounts are made), PROMPT as it is.
  void ImportHostEnvironment();
  std::string HostToDos(std::string_view hostPath) const { return drives_.HostToDos(hostPath); }
  // The host path of a DOS path, or "" when it cannot be resolved.
  std::string HostPath(std::string_view dosPath) const;

  // Files.
  int Open(std::string_view path, int openMode);
  int Create(std::string_view path, std::uint8_t attributes);
  int Close(int handle);
  long Read(int handle, std::span<std::uint8_t> buffer);
  // An empty write truncates the file at the current position.
  long Write(int handle, std::span<const std::uint8_t> data);
  std::int64_t Seek(int handle, std::int64_t offset, int origin);
  int LockRecord(int handle, std::uint32_t offset, std::uint32_t length);
  int UnlockRecord(int handle, std::uint32_t offset, std::uint32_t length);
  int GetFileTime(int handle, std::uint16_t& date, std::uint16_t& time);
  int SetFileTime(int handle, std::uint16_t date, std::uint16_t time);
  // The system file table index a handle refers to, kUnusedHandle when free.
  std::uint8_t HandleEntry(int handle) const;
  ExtendedErrorInfo ExtendedError() const { return lastError_; }

  // Directories and names.
  Dta* SetDta(Dta* dta);
  Dta* GetDta() const { return dta_; }
  int FindFirst(std::string_view pattern, std::uint8_t attributes);
  int FindNext();
  // Without drive letter and leading "\" (drive 0 = default, 1 = A), as function 47h gives it.
  int GetCurrentDirectory(int drive, std::string& path) const;
  int ChangeDirectory(std::string_view path);
  int SetDrive(int drive);  // returns the number of drive letters
  int GetDrive() const { return drives_.currentDrive(); }
  int FreeSpace(int drive, DiskFree& out);
  int Delete(std::string_view path);
  int Rename(std::string_view from, std::string_view to);
  int MakeDirectory(std::string_view path);
  int RemoveDirectory(std::string_view path);
  int GetAttributes(std::string_view path);
  // Function 60h: the canonical full path of `path` (links followed), the same for every spelling of
  // one file; the last component need not exist.
  int Truename(std::string_view path, std::string& out);

  // Programs.
  // Function 4Bh: `tail` is the command tail. The command interpreter (COMMAND.COM, the COMSPEC
  // value) runs the host shell: "/C text" through sh -c, an empty tail interactively.
  int Exec(std::string_view program, std::string_view tail);
  // A program with an argument vector, never through a shell; a bare name is found through the host
  // PATH. Returns 0 or a negative DOS error; the child's exit code is ReturnCode().
  int ExecArgv(std::string_view program, const std::vector<std::string>& args);
  // argv[0] names the program (a DOS or host path, or a bare name found through the host PATH), the
  // rest are its arguments, never through a shell. Returns 0 or a negative DOS error.
  int RunProgram(const std::vector<std::string>& argv, const ChildOptions& options);
  // Replaces this program with `program` (a DOS or host path), given `args`; returns only when that
  // failed: a negative DOS error.
  int ExecReplace(std::string_view program, const std::vector<std::string>& args);
  // The running program's own file, in its DOS form where a drive holds it.
  std::string ProgramFile() const;
  int ReturnCode() const { return returnCode_; }
  // How the last child ended (time limit, carrier loss, signal).
  const ChildResult& LastChild() const { return lastChild_; }
  // Records `code` as the extended error and returns it as a result (for services built on the kernel).
  int Refuse(int code) { return Fail(code); }
  // Who runs children; nullptr: the kernel blocks in its own plain way (BlockingChildHost).
  void SetChildHost(ChildHost* host) { childHost_ = host; }
  std::optional<std::string> GetEnv(std::string_view name) const;
  int SetEnv(std::string_view name, std::string_view value);  // an empty value removes it

  // Time.
  DateTime GetDate() const { return clock_.LocalTime(); }
  DateTime GetTime() const { return clock_.LocalTime(); }

  // Memory, in paragraphs.
  int Allocate(std::uint16_t paragraphs, std::uint16_t& segment, std::uint16_t& largest);
  int Free(std::uint16_t segment);
  int Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
  std::uint16_t LargestFree() const { return arena_.LargestFree(); }
  std::uint16_t FirstMcb() const { return MemoryArena::kFirstMcb; }
  std::uint16_t Psp() const { return arena_.psp(); }

  // Ending the program: the hook runs first (the front end restores the terminal), then the process
  // exits with the code.
  [[noreturn]] void Terminate(int code);
  void SetTerminateHook(std::function<void(int)> hook) { terminateHook_ = std::move(hook); }

  // INT 24h and INT 23h.
  void SetCriticalErrorHandler(CriticalErrorHandler h) { criticalHandler_ = h; }
  CriticalErrorHandler criticalErrorHandler() const { return criticalHandler_; }
  void SetBreakHandler(BreakHandler h) { breakHandler_ = h; }
  BreakHandler breakHandler() const { return breakHandler_; }
  // Ctrl-Break was pressed; the handler runs at the next DOS call.
  void RaiseBreak() { breakPending_ = true; }
  void CheckBreak();

  DosVersion Version() const { return {}; }

 private:
  struct OpenFile {
    int fd = -1;
    bool fdWritable = false;
    Access access = Access::kRead;
    bool nullDevice = false;
    int drive = 0;
    std::string host;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locks;
  };

  int Fail(int code);
  int FailFromErrno(int error);
  int FailErrno(int e, bool pathLookup);
  int NewHandle(OpenFile file);
  OpenFile* FileOf(int handle);
  // Resolves for an operation on an existing entry: 2 or 3 when it is missing.
  static bool RegularFile(int fd);
  int ResolveExisting(std::string_view path, ResolvedPath& r);
  // A device error goes to INT 24h; true when the call should be retried.
  bool DeviceError(const OpenFile& f, bool writing, int& result);
  int RunChild(const std::string& program, const std::vector<std::string>& argv, const ChildOptions& options);
  std::vector<std::string> ChildEnvironment() const;

  Clock& clock_;
  DriveMap drives_;
  MemoryArena arena_;
  std::array<std::uint8_t, kHandles> handles_{};
  std::array<std::optional<OpenFile>, kSystemFiles> files_;
  mutable ExtendedErrorInfo lastError_;
  Dta defaultDta_;
  Dta* dta_ = &defaultDta_;
  int returnCode_ = 0;
  ChildResult lastChild_;
  ChildHost* childHost_ = nullptr;
  std::function<void(int)> terminateHook_;
  CriticalErrorHandler criticalHandler_ = nullptr;
  BreakHandler breakHandler_ = nullptr;
  bool breakPending_ = false;
};

}  // namespace zx::pc::dos

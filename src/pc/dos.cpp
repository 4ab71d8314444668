/*
 * The program's DOS calls are forwarded from here to the DosKernel of the current machine. Most go
 * through Kernel(), which services the machine and deals with a pending break before the call
 * itself. Error and handle-table lookups, Terminate and the handler setters and getters reach the
 * kernel directly. HostPath, RunProgram and LastRunStop add work of their own, and RunProgram also
 * has to take a COM port's line from its UART and give it back afterwards.
 */
#include "pc/dos.h"

#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace zx::pc::dos {
namespace {

// The service point and the break check run at each use, even for a plain getter such as GetDrive.
// Where one operation needs the kernel more than once, keep the reference, as RunProgram does.
DosKernel& Kernel() {
  Machine& m = machine();
  m.ServicePoint();
  m.dos().CheckBreak();
  return m.dos();
}

}  // namespace

int Open(std::string_view path, int accessAndShare) { return Kernel().Open(path, accessAndShare); }
int Create(std::string_view path, std::uint8_t attributes) { return Kernel().Create(path, attributes); }
int Close(int handle) { return Kernel().Close(handle); }
long Read(int handle, std::span<std::uint8_t> buffer) { return Kernel().Read(handle, buffer); }
long Write(int handle, std::span<const std::uint8_t> data) { return Kernel().Write(handle, data); }
std::int64_t Seek(int handle, std::int64_t offset, int origin) { return Kernel().Seek(handle, offset, origin); }
int LockRecord(int handle, std::uint32_t offset, std::uint32_t length) {
  return Kernel().LockRecord(handle, offset, length);
}
int UnlockRecord(int handle, std::uint32_t offset, std::uint32_t length) {
  return Kernel().UnlockRecord(handle, offset, length);
}
int GetFileTime(int handle, std::uint16_t& date, std::uint16_t& time) {
  return Kernel().GetFileTime(handle, date, time);
}
int SetFileTime(int handle, std::uint16_t date, std::uint16_t time) {
  return Kernel().SetFileTime(handle, date, time);
}
// Goes past Kernel(), so that asking about a failed call starts no service point or break handler
// in between.
ExtendedErrorInfo ExtendedError() { return machine().dos().ExtendedError(); }
std::uint8_t HandleEntry(int handle) { return machine().dos().HandleEntry(handle); }

Dta* SetDta(Dta* dta) { return Kernel().SetDta(dta); }
Dta* GetDta() { return Kernel().GetDta(); }
int FindFirst(std::string_view pattern, std::uint8_t attributes) { return Kernel().FindFirst(pattern, attributes); }
int FindNext() { return Kernel().FindNext(); }

int GetCurrentDirectory(int drive, std::string& path) { return Kernel().GetCurrentDirectory(drive, path); }
int ChangeDirectory(std::string_view path) { return Kernel().ChangeDirectory(path); }
int SetDrive(int drive) { return Kernel().SetDrive(drive); }
int GetDrive() { return Kernel().GetDrive(); }
int FreeSpace(int drive, DiskFree& out) { return Kernel().FreeSpace(drive, out); }
int Delete(std::string_view path) { return Kernel().Delete(path); }
int Rename(std::string_view from, std::string_view to) { return Kernel().Rename(from, to); }
int MakeDirectory(std::string_view path) { return Kernel().MakeDirectory(path); }
int RemoveDirectory(std::string_view path) { return Kernel().RemoveDirectory(path); }
int GetAttributes(std::string_view path) { return Kernel().GetAttributes(path); }
int Truename(std::string_view path, std::string& out) { return Kernel().Truename(path, out); }

int Exec(std::string_view program, std::string_view commandTail) { return Kernel().Exec(program, commandTail); }
int ExecArgv(std::string_view program, const std::vector<std::string>& args) {
  return Kernel().ExecArgv(program, args);
}
int ExecReplace(std::string_view program, const std::vector<std::string>& args) {
  return Kernel().ExecReplace(program, args);
}
std::string ProgramFile() { return Kernel().ProgramFile(); }
// Two failures are told apart: an error from Resolve, returned negated, and a path that resolved
// but was not found. `out` is written only on success.
int HostPath(std::string_view path, std::string& out) {
  const ResolvedPath r = Kernel().drives().Resolve(path);
  if (r.error != 0) return -r.error;
  if (!r.found) return -err::kFileNotFound;
  out = r.host;
  return 0;
}

int RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  Machine& m = machine();
  Uart* uart = nullptr;
  // The BIOS data segment begins with one port address per word, so COM3 is read at offset (3 - 1)
  // * 2 = 4. A port number outside 1 to 4 leaves uart null.
  if (options.linePort >= 1 && options.linePort <= 4)
    uart = m.UartAt(m.Peek16(bios::kDataSegment, static_cast<std::uint16_t>((options.linePort - 1) * 2)));
  // Released before the service point, so that what the line holds now is the program's.
  if (uart != nullptr && uart->line() != nullptr) uart->ReleaseLine();
  DosKernel& kernel = Kernel();
  // Asking for a port without a line is refused before anything is started, and so is port 5, for
  // which uart stayed null. Port 0 passes and leaves child.line null.
  if (options.linePort != 0 && (uart == nullptr || uart->line() == nullptr)) return kernel.Refuse(err::kInvalidFunction);
  ChildOptions child;
  child.line = uart != nullptr ? uart->line() : nullptr;
  child.link = options.linePty ? ChildLink::kPty : ChildLink::kSocketPair;
  child.interactive = options.console;
  // Widened before the multiplication, so the product is computed in 64 bits: 30 seconds become
  // 30,000,000, and 0 stays 0, no limit.
  child.timeLimit = static_cast<Micros>(options.timeLimitSeconds) * kSecond;
  child.endOnEscape = options.escapeEnds;
  const int rc = kernel.RunProgram(argv, child);
  // Done whatever rc says, so the port gets its line back after a failed start too.
  if (uart != nullptr) uart->ReclaimLine();
  return rc;
}
int ReturnCode() { return Kernel().ReturnCode(); }
// The order of the tests decides if more than one flag is set: Esc comes before a lost carrier,
// and that before the time limit.
RunStop LastRunStop() {
  const ChildResult& last = Kernel().LastChild();
  if (last.cancelled) return RunStop::kEscape;
  if (last.carrierLost) return RunStop::kCarrierLost;
  if (last.timedOut) return RunStop::kTimeLimit;
  return RunStop::kNone;
}
std::optional<std::string> GetEnv(std::string_view name) { return Kernel().GetEnv(name); }
int SetEnv(std::string_view name, std::string_view value) { return Kernel().SetEnv(name, value); }

DateTime GetDate() { return Kernel().GetDate(); }
DateTime GetTime() { return Kernel().GetTime(); }

int Allocate(std::uint16_t paragraphs, std::uint16_t& segment, std::uint16_t& largest) {
  return Kernel().Allocate(paragraphs, segment, largest);
}
int Free(std::uint16_t segment) { return Kernel().Free(segment); }
int Resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
  return Kernel().Resize(segment, paragraphs, largest);
}
std::uint16_t LargestFree() { return Kernel().LargestFree(); }
std::uint16_t FirstMcb() { return Kernel().FirstMcb(); }

// No service point or break check is made here before the kernel is told to end the program.
void Terminate(int code) { machine().dos().Terminate(code); }
DosVersion Version() { return Kernel().Version(); }
// The handlers are set and read without Kernel(), so a pending break does not run one while the
// program is exchanging them.
void SetCriticalErrorHandler(CriticalErrorHandler handler) { machine().dos().SetCriticalErrorHandler(handler); }
CriticalErrorHandler GetCriticalErrorHandler() { return machine().dos().criticalErrorHandler(); }
void SetBreakHandler(BreakHandler handler) { machine().dos().SetBreakHandler(handler); }
BreakHandler GetBreakHandler() { return machine().dos().breakHandler(); }

}  // namespace zx::pc::dos

// DOS critical errors are retried by themselves every five seconds; the fifteenth identical one in a
// row ends the program.
#include "core/critical_error.h"

#include "core/program_state.h"
#include "foundation/abort_path.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::core {
namespace {

// The last error's code and flags, kept between calls to recognise a repeat; the drive is not
// compared.
int lastCode = -1;
int lastFlags = -1;

pc::dos::CriticalAction OnCriticalError(const pc::dos::CriticalError& e) {
  if (e.code == lastCode && e.flags == lastFlags && criticalErrorCount > 0) {
    ++criticalErrorCount;
  } else {
    criticalErrorCount = 1;
  }
  lastCode = e.code;
  lastFlags = e.flags;
  // The message starts on a fresh line instead of running on from half-written text.
  if (screen::WhereX() != 1) screen::NewLine();
  screen::PrintFormatted("Critical Err #%d, ", criticalErrorCount);
  const char drive = static_cast<char>('A' + e.drive);
  if (e.flags & 0x8000) {
    if (e.characterDevice) {
      screen::PrintFormatted("Device error: %.8s\n", e.deviceName.c_str());
    } else {
      screen::PrintFormatted("FAT error on drive %c:\n", drive);
    }
  } else {
    screen::PrintFormatted((e.flags & 0x0100) ? "WRITE ERR drive %c: " : "READ ERR drive %c: ", drive);
    static constexpr const char* kAreas[4] = {"system file\n", "FAT\n", "sub-directory\n", "data area\n"};
    // Bits 9 and 10 choose the disk area: flags of 0x0400 shifted right by 9 give 2, the
    // sub-directory. The mask keeps the index within the four texts.
    screen::PutText(kAreas[(e.flags >> 9) & 3]);
  }
  pc::Delay(5 * pc::kSecond);
  // Errors 1 to 14 are retried after the pause; the fifteenth waits its five seconds too and then
  // aborts.
  if (criticalErrorCount < 15) return pc::dos::CriticalAction::kRetry;
  foundation::AbortProgram("User Abort");
  return pc::dos::CriticalAction::kAbort;
}

// Ctrl-Break and Ctrl-C never end the program.
bool OnBreak() { return true; }

}  // namespace

pc::dos::CriticalErrorHandler previousHandler = nullptr;

void InstallCriticalErrorHandler() {
  const pc::dos::CriticalErrorHandler current = pc::dos::GetCriticalErrorHandler();
  // A second install finds OnCriticalError already in place; saving that would lose the handler to
  // restore.
  if (current != OnCriticalError) previousHandler = current;
  pc::dos::SetCriticalErrorHandler(OnCriticalError);
}

void RestoreCriticalErrorHandler() { pc::dos::SetCriticalErrorHandler(previousHandler); }
void InstallBreakHandler() { pc::dos::SetBreakHandler(OnBreak); }

}  // namespace zx::core

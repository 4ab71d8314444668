#include "capture/macros.h"

#include "serial/uart_driver.h"

namespace zx::capture {

// No macro table or keyboard macro file exists yet: nothing plays and nothing is recorded.
void NextMacroKey(screen::KeyBuffer&) {}
bool KeyMacroFilePlaying() { return false; }
void StopKeyMacroFile() {}
void RecordKey(const screen::KeyBuffer&) {}
bool StartFunctionKeyMacro(int) { return false; }

// Without the macro player the answer-back goes to the line as it stands.
void PlayAnswerBack(const char* text) { serial::SendText(text); }

}  // namespace zx::capture

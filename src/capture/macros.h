// Function-key macros and recorded keyboard macros, as the key reader sees them.
#pragma once

#include "screen/keyboard.h"

namespace zx::capture {

// Puts the next key of a playing macro or keyboard-macro file into `key` (left empty when none plays).
void NextMacroKey(screen::KeyBuffer& key);
bool KeyMacroFilePlaying();
void StopKeyMacroFile();
// Every key read while a keyboard macro is being recorded.
void RecordKey(const screen::KeyBuffer& key);
// F1..F12 with their shifts (number 0..47) start that key's macro text; false when the key has none
// (the key then stays a command key).
bool StartFunctionKeyMacro(int number);
// The ENQ answer-back text (setting EQ), played as macro text.
void PlayAnswerBack(const char* text);

}  // namespace zx::capture

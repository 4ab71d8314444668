// The one-line editor every dialogue asks with. The text is already shown where it is edited; the
// field starts `offset` columns left of the cursor, and the cursor starts `offset` characters in.
#pragma once

#include <string_view>

namespace zx::screen {

// Which keys besides Enter (and Up and Down, which count as Enter) end the input.
enum class InputEnd { kEnterOnly, kEnterEscTab };

// Edits `buffer` (room for `maximum` characters and a NUL) in place. Overwrite mode at the start; Ins
// toggles insert mode. A first key that is neither Enter nor an editing key replaces the old text.
// Returns the key that ended the input: 13, or 27 (Esc) or 9 (Tab) when `ends` allows them; Esc and
// Tab keep what was typed.
int InputLine(char* buffer, int maximum, int offset, InputEnd ends = InputEnd::kEnterOnly);
// The key that ended the last input (13, 27 or 9).
extern int inputEndKey;

// The variants allow Esc and Tab and return whether Esc ended the input.
bool InputLineAt(int column, int row, char* buffer, int maximum, int offset);
bool InputNewLine(char* buffer, int maximum, int offset);  // starts with an empty buffer
// Shows the prompt and the buffer's text after it, then edits the text from `offset` characters in.
bool PromptAndInput(std::string_view prompt, char* buffer, int maximum, int offset);
// Shows the number at the cursor and edits its decimal text; the text is read back as a number the
// way a leading number is read (no digits give 0). Returns the key that ended the input.
int InputNumber(long& number, int maximum);

}  // namespace zx::screen

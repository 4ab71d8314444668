// The small file commands of terminal mode: each opens its own window, asks with the one-line editor,
// reports file errors through the foundation's reporters, and closes its window again.
#pragma once

#include <string>
#include <string_view>

#include "foundation/file_access.h"

namespace zx::dos {

void DiskDirectory();           // Alt-L
void PrintFile();               // Alt-P
void KillFile();                // Alt-K
void CopyFile();                // Alt-Y
void ChangeDirectoryCommand();  // Alt-N
void ViewFile();                // Alt-V
void SaveScreen();              // Alt-2: appends rows 1-24 to $$SCREEN in the capture directory

// The name last typed for a file to open or delete (shared with the transfer and script dialogues).
extern char currentFileName[41];

// Asks " Enter Filename: " until a text file opens; a name without "." gets `defaultExtension`, and
// one without a drive or directory part is looked for in `directory` (when not empty). nullptr when
// the user gave up with Esc or an empty name.
foundation::TextStream* AskAndOpenText(std::string_view directory, std::string_view defaultExtension);

// A line of text made fit for a viewing window: TABs become 8 blanks (only while the line stays under
// 100 characters), a backspace takes the character before it away, and the result is cut to 77.
std::string ExpandForView(std::string_view line);

}  // namespace zx::dos

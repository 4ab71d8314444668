// The window texts: the numbered sections of ZX.WIN (help screen, colour sample, notices, transfer
// headings, protocol names and menu lines), loaded into memory blocks at start-up and shown by number.
#pragma once

#include <cstddef>
#include <string_view>

#include "config/window_text_format.h"

namespace zx::config {

// The NUL-terminated text of each section, or nullptr when the file had none.
extern char* windowTexts[zxwin::kSections];

// What reading ZX.WIN found.
enum class WindowTextsResult { kLoaded, kMissing, kDamaged };

// Reads ZX.WIN from the program directory into windowTexts (blocks loaded before are freed first).
// Leaves the program running whatever it finds.
WindowTextsResult ReadWindowTexts();
// ReadWindowTexts, and a missing or damaged file ends the program with its message and exit code 1.
void LoadWindowTexts();
// Section n character by character at the cursor of the current window; nothing for a section not loaded.
void ShowWindowText(int n);
void FreeWindowTexts();
// Every stored character of section n (a \0 escape included), for the fixed-layout sections.
std::string_view WindowText(int n);

}  // namespace zx::config

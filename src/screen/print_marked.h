// Menu and prompt texts with their keys marked: the text in the other-option colours, "[" ... "]"
// in the highlighted colours (brackets shown), and "%" switching to blinking highlight and back.
#pragma once

#include <string_view>

namespace zx::screen {

// The colours in force before the call are in force after it.
void PrintMarked(std::string_view text);
void PrintMarkedAt(int column, int row, std::string_view text);

}  // namespace zx::screen

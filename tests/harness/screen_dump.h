// For death tests of the abort paths: the program's screen goes to stderr as the process ends, so the
// parent test can match the message the user would have seen.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "screen/console.h"

namespace zx::testing {

[[noreturn]] inline void DumpScreenAndExit(int code) {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(screen::CellAt(col, row) & 0xFF);
    text += '\n';
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace zx::testing

/*
 * Takes the character byte of each two-byte screen cell, row by row, drops trailing spaces and
 * rows left empty, and turns the rest from code page 437 into UTF-8 lines.
 */
#include "app/screen_text.h"

#include "host/term/cp437.h"

namespace zx::app {

std::string ScreenText(const pc::VideoFrame& frame) {
  std::string out;
  for (int row = 0; row < frame.rows; ++row) {
    std::string line;
    for (int column = 0; column < frame.columns; ++column)
      line += static_cast<char>(frame.cells[static_cast<std::size_t>((row * frame.columns + column) * 2)]);
    const std::size_t end = line.find_last_not_of(" \0");
    if (end == std::string::npos) continue;
    line.resize(end + 1);
    out += host::Cp437ToUtf8(line) + "\n";
  }
  return out;
}

}  // namespace zx::app

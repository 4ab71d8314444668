/*
 * Keeps a copy of the last frame's cells, two bytes each, and makes text from it on request.
 * Present stores each frame and writes the text out only when a cell differs, so a mere cursor
 * move produces no output.
 */
#include "host/headless/headless_front_end.h"

#include <unistd.h>

#include <algorithm>

#include "host/term/cp437.h"

namespace zx::host {

void HeadlessFrontEnd::Present(const pc::VideoFrame& frame) {
  ++presents_;
  // Compared before the copy below overwrites the old cells; the first frame is measured against
  // zeros.
  const bool changed = !std::equal(frame.cells.begin(), frame.cells.end(), cells_.begin());
  std::copy(frame.cells.begin(), frame.cells.end(), cells_.begin());
  cursorColumn_ = frame.cursorColumn + 1;
  cursorRow_ = frame.cursorRow + 1;
  cursorVisible_ = frame.cursorVisible;
  if (changed && outFd_ >= 0) {
    std::string text = Text();
    text += '\f';
    // write() may take only part of the text, so the loop continues from `done`.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(outFd_, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
}

std::string HeadlessFrontEnd::Row(int row) const {
  if (row < 1 || row > 25) return "";
  std::string pcText;
  for (int c = 0; c < 80; ++c) pcText += static_cast<char>(cells_[static_cast<std::size_t>(((row - 1) * 80 + c) * 2)]);
  return Cp437ToUtf8(pcText);
}

std::string HeadlessFrontEnd::Text() const {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    out += Row(r);
    out += '\n';
  }
  return out;
}

std::uint16_t HeadlessFrontEnd::Cell(int column, int row) const {
  if (column < 1 || column > 80 || row < 1 || row > 25) return 0;
  // Column 1 of row 2 gives index 160; character 0x41 with attribute 0x07 returns 0x0741.
  const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + column - 1) * 2);
  return static_cast<std::uint16_t>(cells_[i] | (cells_[i + 1] << 8));
}

}  // namespace zx::host

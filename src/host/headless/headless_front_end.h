// The `headless` front end: no terminal. The screen is kept as text for tests and automation; with an
// output descriptor each changed screen is written there as 25 lines of UTF-8 followed by a form feed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/display.h"

namespace zx::host {

class HeadlessFrontEnd final : public pc::Display {
 public:
  explicit HeadlessFrontEnd(int outFd = -1) : outFd_(outFd) {}

  void Present(const pc::VideoFrame& frame) override;

  // Row 1..25 as UTF-8, trailing blanks kept.
  std::string Row(int row) const;
  std::string Text() const;
  std::uint16_t Cell(int column, int row) const;  // attribute << 8 | character
  int cursorColumn() const { return cursorColumn_; }  // 1-based
  int cursorRow() const { return cursorRow_; }
  bool cursorVisible() const { return cursorVisible_; }
  long presents() const { return presents_; }

 private:
  std::array<std::uint8_t, 80 * 25 * 2> cells_{};
  int cursorColumn_ = 1, cursorRow_ = 1;
  bool cursorVisible_ = true;
  int outFd_;
  long presents_ = 0;
};

}  // namespace zx::host

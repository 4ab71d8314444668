// What a front end shows: the text screen as the video hardware would scan it out.
#pragma once

#include <cstdint>
#include <span>

namespace zx::pc {

struct VideoFrame {
  std::span<const std::uint8_t> cells;  // rows x columns of (CP437 character, attribute)
  int columns = 80;
  int rows = 25;
  int cursorColumn = 0;  // 0-based
  int cursorRow = 0;
  bool cursorVisible = true;
  std::uint8_t cursorStart = 6, cursorEnd = 7;  // scan lines of the cursor shape
  bool monochrome = false;                      // mode 7
};

class Display {
 public:
  virtual ~Display() = default;
  virtual void Present(const VideoFrame& frame) = 0;
};

}  // namespace zx::pc

// The capture buffer: what the terminal shows on line, and the text it sends, kept for review and saving.
#pragma once

#include <cstdint>

namespace zx::capture {

// One character shown (or sent with SendText); kept only while capture is on.
void CaptureChar(std::uint8_t c);

}  // namespace zx::capture

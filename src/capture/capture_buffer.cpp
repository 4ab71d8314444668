#include "capture/capture_buffer.h"

namespace zx::capture {

// Capture is never on until the buffer is built.
void CaptureChar(std::uint8_t) {}

}  // namespace zx::capture

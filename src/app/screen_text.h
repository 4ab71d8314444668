// The text of a screen, for a terminal that has gone: its non-blank rows as UTF-8 lines.
#pragma once

#include <string>

#include "pc/display.h"

namespace zx::app {

std::string ScreenText(const pc::VideoFrame& frame);

}  // namespace zx::app

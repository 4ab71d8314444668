// The descriptor of the window system's connection, for poll(); apart from the rest because the X11
// headers define names (None, Status, Bool) that clash with ordinary code.
#pragma once

struct SDL_Window;

namespace zx::host {

// The X11 connection's descriptor of `window`, or -1 under any other video driver.
int DisplayConnectionFd(SDL_Window* window);

}  // namespace zx::host

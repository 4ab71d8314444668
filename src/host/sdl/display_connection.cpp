/*
 * Asks SDL for the window's native handles and returns the descriptor of its X11 connection.
 */
#include "host/sdl/display_connection.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace zx::host {

int DisplayConnectionFd(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version, so it must be set first.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
  return -1;
}

}  // namespace zx::host

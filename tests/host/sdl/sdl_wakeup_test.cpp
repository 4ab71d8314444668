// The window's events wake the event loop through the X connection: another client's request that
// makes the server send the window an event makes the front end's descriptor ready, and an idle
// window's descriptor stays quiet.
#include <gtest/gtest.h>

#include <poll.h>

#include <memory>
#include <string>

#include "host/sdl/sdl_front_end.h"
#include "host/sdl/xvfb_display.h"
#include "host/workstation.h"
#include "pc/clock.h"

// Last: Xlib's macros (None, Status...) must not reach the project's headers.
#include <X11/Xlib.h>

namespace zx::testing {
namespace {

bool Ready(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1;
}

// The top-level window called `name`, seen from another connection.
Window FindWindow(Display* display, const char* name) {
  Window root = 0, parent = 0, found = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
      if (std::string(title) == name) found = children[i];
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(SdlWakeUp, AWindowEventMakesTheDescriptorReadyAndAnIdleWindowDoesNot) {
  if (XvfbDisplay::Name().empty()) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh --test)";
  pc::VirtualClock clock;
  host::Workstation station(clock, &clock);
  std::string error;
  std::unique_ptr<host::SdlFrontEnd> front = host::SdlFrontEnd::Create(clock, station.machine(), &error);
  ASSERT_TRUE(front) << error;
  ASSERT_TRUE(front->watchesDisplay());
  front->Present(station.machine().Frame());
  // What the window's mapping brought is taken; then it is quiet.
  for (int i = 0; i < 50 && Ready(front->Fd(), 100); ++i) front->OnReady(POLLIN);
  EXPECT_FALSE(Ready(front->Fd(), 300));

  Display* other = XOpenDisplay(XvfbDisplay::Name().c_str());
  ASSERT_NE(other, nullptr);
  const Window window = FindWindow(other, "ZX PULSE");
  ASSERT_NE(window, 0u);
  XClearArea(other, window, 0, 0, 0, 0, True);  // an Expose for the window's own connection
  XFlush(other);
  EXPECT_TRUE(Ready(front->Fd(), 2000));
  front->OnReady(POLLIN);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace zx::testing

/*
 * Keeps the terminal's modes and leave bytes in file-level globals, so a signal handler can use
 * them without allocating. Installing fills the globals before it registers the handlers; a fatal
 * signal then passes through OnFatalSignal to RestoreTerminalNow and is raised again with its
 * default action. Uninstalling sets gFd to -1, after which a restore does nothing.
 */
#include "host/term/terminal_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace zx::host {
namespace {

constexpr std::array<int, 8> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                              SIGILL,  SIGTERM, SIGHUP, SIGINT};

// Written once before the handlers go in, only read by them.
int gFd = -1;
termios gSaved{};
char gLeave[256];
std::size_t gLeaveLength = 0;
bool gInstalled = false;
struct sigaction gPrevious[kFatalSignals.size()];

void OnFatalSignal(int sig) {
  RestoreTerminalNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void RestoreTerminalNow() {
  if (gFd < 0) return;
  tcsetattr(gFd, TCSAFLUSH, &gSaved);
  std::size_t done = 0;
  while (done < gLeaveLength) {
    const ssize_t n = write(gFd, gLeave + done, gLeaveLength - done);
    // A failed write ends the loop, so a dead terminal cannot keep the dying process here.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void InstallTerminalRestore(int fd, const termios& saved, std::string_view leave) {
  // Puts the earlier handlers back first, so that gPrevious saves those and not OnFatalSignal
  // itself.
  if (gInstalled) UninstallTerminalRestore();
  gFd = fd;
  gSaved = saved;
  gLeaveLength = std::min(leave.size(), sizeof gLeave - 1);
  std::memcpy(gLeave, leave.data(), gLeaveLength);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &action, &gPrevious[i]);
  gInstalled = true;
}

void UninstallTerminalRestore() {
  if (!gInstalled) return;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &gPrevious[i], nullptr);
  gInstalled = false;
  gFd = -1;
}

}  // namespace zx::host

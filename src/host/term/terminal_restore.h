// Puts the user's terminal back the way it was when the program dies of a signal: the saved termios,
// the cursor shown, attributes reset, the alternate screen left. Without it a crash leaves a raw,
// echo-less terminal behind.
//
// The handlers are process-wide: one terminal at a time. They restore, then re-raise the signal with
// its default action, so the exit status still tells what happened.
#pragma once

#include <termios.h>

#include <string_view>

namespace zx::host {

// Remembers `fd`'s modes as `saved` and the bytes that undo the screen set-up (`leave`, cut at 255
// bytes), and installs the handlers for SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGHUP and
// SIGINT. The previous handlers are kept and put back by UninstallTerminalRestore.
void InstallTerminalRestore(int fd, const termios& saved, std::string_view leave);
void UninstallTerminalRestore();

// What the handlers do, without the signal: async-signal-safe.
void RestoreTerminalNow();

}  // namespace zx::host

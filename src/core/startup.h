// The program's frame: start-up, the terminal-mode main loop, shutdown.
#pragma once

namespace zx::core {

// Runs the program with its own arguments; returns the exit code.
int ProgramMain(int argc, const char* const* argv);

// The critical-error handler (DOS INT 24h): retries, and aborts the program on the 15th identical error.
void InstallCriticalErrorHandler();
void RestoreCriticalErrorHandler();
// Ctrl-Break (DOS INT 23h) is answered "continue".
void InstallBreakHandler();

}  // namespace zx::core

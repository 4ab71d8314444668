// The program's frame: start-up, the terminal-mode main loop, shutdown.
#pragma once

namespace zx::core {

// Runs the program with its own arguments; returns the exit code.
int ProgramMain(int argc, const char* const* argv);

// Hands the settings to the serial driver, the screen, the keyboard and the emulator (after a change).
void ApplySettings();

}  // namespace zx::core

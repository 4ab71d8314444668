// Running other programs while the call stays up: a DOS command or an interactive shell through the
// command interpreter, or a program started directly with an argument list. Around each the port,
// its vectors, the log and the windows are given up, and taken back afterwards; DTR is not touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zx::dos {

// Alt-=: asks for a command in "Execute DOS Command" and runs it.
void ExecuteDosCommand();

// Runs `command` through COMSPEC ("/c command"); an empty command is an interactive shell. Returns
// 0, or -1 when it could not run (the reason was shown).
int RunDosCommand(std::string_view command);
// Runs args[0] with the rest as its arguments, without the command interpreter (the scripts' SPAWN).
int SpawnProgram(const std::vector<std::string>& args);

// What a child is given and how it is taken back.
struct ReleasedState {
  unsigned long connectRate = 0;
  unsigned char stripReceived = 0;
};
ReleasedState ReleaseForChild();
void RetakeAfterChild(const ReleasedState& state);

}  // namespace zx::dos

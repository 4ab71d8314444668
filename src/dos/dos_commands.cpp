/*
 * Runs another program while the call is kept. RunDosCommand and SpawnProgram each hand RunChild a
 * function that starts the child; RunChild first releases the port, log, node file and windows,
 * then reopens the port, restores the directory and shows any failure. ReleaseForChild and
 * RetakeAfterChild are a pair: the state the first returns must go to the second.
 */
#include "dos/dos_commands.h"

#include <strings.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "capture/log_file.h"
#include "core/node_file.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "foundation/paths.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "config/config_record.h"
#include "config/window_texts.h"
#include "emulation/emulator.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::dos {
namespace {

// Counts "/c ", the command and the closing CR, so a command may have 124 characters; 125 make 129
// and are refused.
constexpr std::size_t kCommandTailMax = 128;

// Steps 2 to 6 around one child: the full-screen window, the run, the port taken back, the report.
int RunChild(bool spawn, const std::string& name, const std::function<int()>& run);

}  // namespace

ReleasedState ReleaseForChild() {
  ReleasedState state;
  // Both values are read before PortClose and put back after PortOpen, so closing and reopening
  // cannot change them for the call.
  state.connectRate = serial::port.connectRate;
  state.stripReceived = serial::port.stripReceived;
  serial::PortClose();
  capture::CloseLog();
  core::CloseNodeFile();
  screen::WindowCloseAll();
  return state;
}

void RetakeAfterChild(const ReleasedState& state) {
  config::LoadWindowTexts();
  core::SetNodeStatus(3, "TERMINAL MODE");
  serial::PortOpen();
  core::NoteActivity();
  serial::port.stripReceived = state.stripReceived;
  serial::port.connectRate = static_cast<std::uint32_t>(state.connectRate);
}

namespace {

int RunChild(bool spawn, const std::string& name, const std::function<int()>& run) {
  const std::string remembered = foundation::CurrentDirectoryText().substr(0, 60);
  const ReleasedState state = ReleaseForChild();
  int top = 1, bottom = 24;
  screen::TerminalAreaRows(top, bottom);
  screen::WindowOpen(1, top, 80, bottom, "");
  screen::ClearWindow();

  // A negative result is an error number with its sign turned and is reported as a failed start;
  // zero or more counts as success, and the value itself is dropped.
  const int rc = run();

  RetakeAfterChild(state);
  // The child may have left another directory current.
  foundation::ChangeDirectory(remembered.c_str());
  screen::ClearWindow();
  core::DrawStatusBase();
  screen::SetColours(config::settings.FG, config::settings.BG);
  screen::GotoXY(1, 1);
  if (rc < 0) {
    if (rc == -pc::dos::err::kInsufficientMemory) {
      foundation::ReportError("Not enough memory");
    } else if (rc == -pc::dos::err::kFileNotFound) {
      foundation::ReportCannot(spawn ? ("locate requested file: " + name).c_str() : "locate requested file");
    } else {
      char text[40];
      std::snprintf(text, sizeof text, "Unknown SHELL Error: %04X", -rc);
      foundation::ReportError(text);
    }
    // Keeps the message on screen before WindowClose removes it.
    foundation::DelayUnits(5000);
  }
  screen::WindowClose();
  core::RequestStatusRedraw();
  return rc < 0 ? -1 : 0;
}

}  // namespace

int RunDosCommand(std::string_view command) {
  const std::optional<std::string> comspec = pc::dos::GetEnv("COMSPEC");
  return RunChild(false, "", [&]() -> int {
    // These checks sit inside the function RunChild calls, so their failures are reported in the
    // same way as those of Exec.
    if (!comspec || comspec->empty()) return -pc::dos::err::kFileNotFound;
    std::string tail;
    if (!command.empty()) tail = "/c " + std::string(command) + "\r";
    if (tail.size() > kCommandTailMax) return -pc::dos::err::kInsufficientMemory;
    if (!tail.empty()) tail.pop_back();  // the kernel takes the tail without its CR
    return pc::dos::Exec(*comspec, tail);
  });
}

int SpawnProgram(const std::vector<std::string>& args) {
  // Refused before anything is released, so this -1 comes without a message.
  if (args.empty() || args[0].empty()) return -1;
  return RunChild(true, args[0], [&]() -> int {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return pc::dos::ExecArgv(args[0], rest);
  });
}

void ExecuteDosCommand() {
  screen::WindowOpen(1, 8, 80, 12, "Execute DOS Command");
  const std::string current = foundation::CurrentDirectoryText().substr(0, 60);
  screen::PrintFormatted("%s>", current.c_str());
  char command[78];
  const bool escape = screen::InputNewLine(command, 77, 0);
  // An empty command starts an interactive shell.
  if (!escape) RunDosCommand(command);
  screen::WindowClose();
}

}  // namespace zx::dos

// zxpulse: builds the virtual PC on this host (front end, line devices, drives) and runs the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/options.h"
#include "app/program_dir_setup.h"
#include "app/screen_text.h"
#include "app/transfer_console.h"
#include "core/startup.h"
#include "host/headless/headless_front_end.h"
#include "host/sdl/sdl_front_end.h"
#include "host/sound/sdl_sound.h"
#include "host/term/term_front_end.h"
#include "host/term/terminal_restore.h"
#include "host/workstation.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "transfer/command_line_transfer.h"
#include "transfer/framing.h"

namespace {

using namespace zx;

// Runs the terminal until ProgramMain returns, and passes its code on. Before that, a failed
// program directory, printer file or front end gives 1 and a port that cannot be attached gives 2.
int Run(const app::Options& options) {
  // A line kept across a door is this run's alone: the programs it starts must not take it again.
  for (int com = 1; com <= 4; ++com) {
    const std::string name = "ZX_COM" + std::to_string(com);
    // ParseOptions has already copied the value into `options.comSpecs`, so this run still gets
    // its line. Other kinds of value stay in the environment for child processes.
    if (const char* v = std::getenv(name.c_str()); v != nullptr && std::string_view(v).starts_with("fd:"))
      ::unsetenv(name.c_str());
  }
  pc::RealClock clock;
  host::Workstation station(clock);
  pc::Machine& machine = station.machine();
  pc::SetCurrentMachine(&machine);

  for (const app::DriveMount& mount : options.drives) machine.dos().Mount(mount.letter, mount.hostDir);
  // An abort ends the process from deep inside the program: the terminal is put back first, and what
  // the program last showed (its reason) is repeated on standard error, since the screen goes with it.
  machine.dos().SetTerminateHook([&machine](int code) {
    // std::exit runs no destructors of Run's local objects, so the front end would not get to
    // restore the terminal by itself.
    host::RestoreTerminalNow();
    if (code != 0) std::fputs(app::ScreenText(machine.Frame()).c_str(), stderr);
    std::exit(code);
  });
  app::StartInHostDirectory();
  std::string programDir;
  std::string error;
  if (!app::PrepareProgramDir(programDir, error)) {
    std::fprintf(stderr, "zxpulse: %s\n", error.c_str());
    return 1;
  }

  const pc::Uart::Chip chip = host::ParseUartChip(options.uartChip);
  for (int com = 1; com <= 4; ++com) {
    // Ports count from 1 and specs from 0: COM3 takes `comSpecs[2]`. All four ports get the same
    // chip.
    if (!station.AttachPort(com, options.comSpecs[com - 1], chip, programDir, error)) {
      std::fprintf(stderr, "zxpulse: COM%d: %s\n", com, error.c_str());
      return 2;
    }
  }
  if (!options.printerFile.empty() && !machine.printer().Attach(options.printerFile)) {
    std::fprintf(stderr, "zxpulse: cannot open the printer file %s\n", options.printerFile.c_str());
    return 1;
  }

  // The front ends and the sound are declared after `station` and so are destroyed before it. The
  // loop and the machine hold plain pointers to them, which is why they are detached at the end of
  // this function.
  std::unique_ptr<host::TermFrontEnd> term;
  std::unique_ptr<host::SdlFrontEnd> window;
  std::unique_ptr<host::HeadlessFrontEnd> headless;
  host::SdlSound sound(clock);
  std::string ui = options.ui;
  if (ui.empty()) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    const bool display = (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
    // Both input and output must be terminals: with output piped and DISPLAY set, the choice is
    // the window.
    ui = app::DefaultFrontEnd(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO), display);
  }
  if (ui == "sdl") {
    window = host::SdlFrontEnd::Create(clock, machine, &error);
    if (!window) {
      std::fprintf(stderr, "zxpulse: %s\n", error.c_str());
      return 1;
    }
    station.loop().Add(window.get());
    station.loop().Add(&sound);
    machine.SetDisplay(window.get());
    machine.speaker().SetSink(&sound);
  } else if (ui == "term") {
    // The terminal front end delivers input in two forms, whole keystrokes and raw scan codes, and
    // each has its own way into the keyboard.
    term = host::TermFrontEnd::Create(
        clock, [&machine](const pc::KeyStroke& k) { machine.keyboard().Press(k); },
        [&machine](std::span<const std::uint8_t> codes) {
          for (std::uint8_t c : codes) machine.keyboard().QueueScanCode(c);
        },
        &error);
    if (!term) {
      std::fprintf(stderr, "zxpulse: %s\n", error.c_str());
      return 1;
    }
    station.loop().Add(term.get());
    station.loop().Add(&sound);
    station.children().SetTerminal(term.get());
    machine.SetDisplay(term.get());
    machine.speaker().SetSink(&sound);
  } else {
    // Nothing joins the loop here and the speaker gets no sink; the display goes to standard
    // output.
    headless = std::make_unique<host::HeadlessFrontEnd>(STDOUT_FILENO);
    machine.SetDisplay(headless.get());
    // No keyboard here: a transfer that would ask whether to go on (a script's download gone bad)
    // would wait for ever.
    transfer::tally.unattended = true;
  }

  std::vector<const char*> args;
  // The pointers refer to strings inside `options`, which outlives the call. ParseOptions skips
  // argv[0], so the program's own name is not among them.
  for (const std::string& a : options.programArgs) args.push_back(a.c_str());
  const int code = core::ProgramMain(static_cast<int>(args.size()), args.data());
  // From here the machine, the children and the loop let go of objects that are about to be
  // destroyed.
  machine.speaker().SetSink(nullptr);
  station.children().SetTerminal(nullptr);
  if (term) station.loop().Remove(term.get());
  if (window) station.loop().Remove(window.get());
  station.loop().Remove(&sound);
  machine.SetDisplay(nullptr);
  pc::SetCurrentMachine(nullptr);
  return code;
}

// --send / --receive: one transfer on COM1 (standard input and output unless --com1 says otherwise),
// the window told on standard error.
int RunTransfer(const app::Options& options) {
  // The exit code is 2 for a bad request or a port that cannot be attached, 1 for a failed program
  // directory, and otherwise whatever the transfer returns. The request is checked in full before
  // the machine is built, so a mistyped command touches no line.
  const char letter = transfer::ProtocolLetterOf(options.protocol);
  if (letter == 0) {
    std::fprintf(stderr, "zxpulse: unknown protocol letter \"%s\" (A B D E F G I K)\n", options.protocol.c_str());
    return 2;
  }
  transfer::CommandLineRequest request;
  request.send = options.transfer == 'S';
  request.letter = letter;
  request.dial = options.dial;
  request.modemInit = options.modemInit;
  request.rate = options.rate;
  const bool batch = transfer::ProtocolIsBatch(letter);
  std::error_code ec;
  if (request.send) {
    // A batch protocol takes one or more files, the others exactly one: `--send G a b` passes,
    // `--send D a b` is refused.
    if (options.transferArgs.empty() || (!batch && options.transferArgs.size() > 1)) {
      std::fprintf(stderr, "zxpulse: --send %s needs %s\n", options.protocol.c_str(), batch ? "files" : "one file");
      return 2;
    }
    // Absolute names no longer depend on the current directory.
    for (const std::string& f : options.transferArgs) request.files.push_back(std::filesystem::absolute(f, ec).string());
  } else {
    std::string target = options.transferArgs.empty() ? "." : options.transferArgs.front();
    if (options.transferArgs.size() > 1) {
      std::fprintf(stderr, "zxpulse: --receive takes one directory or file name\n");
      return 2;
    }
    // A batch target must be an existing directory and is passed on with a slash at its end: `dl`
    // given in /home/u becomes `/home/u/dl/`. With no argument it is the current directory. A
    // single-file protocol needs a name that is not a directory, and its target gets no slash.
    if (batch) {
      if (!std::filesystem::is_directory(target, ec)) {
        std::fprintf(stderr, "zxpulse: %s is not a directory\n", target.c_str());
        return 2;
      }
      target = std::filesystem::absolute(target, ec).string() + "/";
    } else {
      if (options.transferArgs.empty() || std::filesystem::is_directory(target, ec)) {
        std::fprintf(stderr, "zxpulse: --receive %s needs a file name\n", options.protocol.c_str());
        return 2;
      }
      target = std::filesystem::absolute(target, ec).string();
    }
    request.target = target;
  }
  // The line may be a pipe or socket whose far end closes first. With the signal ignored, such a
  // write fails with an error instead of ending the process before it can report.
  std::signal(SIGPIPE, SIG_IGN);

  pc::RealClock clock;
  host::Workstation station(clock);
  pc::Machine& machine = station.machine();
  pc::SetCurrentMachine(&machine);
  for (const app::DriveMount& mount : options.drives) machine.dos().Mount(mount.letter, mount.hostDir);
  std::string programDir;
  std::string error;
  if (!app::PrepareProgramDir(programDir, error)) {
    std::fprintf(stderr, "zxpulse: %s\n", error.c_str());
    return 1;
  }
  // `comSpecs[0]` is filled even when nobody asked for a line, so the flag decides. Only the
  // command-line option sets it: a ZX_COM1 in the environment does not replace standard input and
  // output here.
  const std::string com1 = options.com1Given ? options.comSpecs[0] : "fd:0,1";
  if (!station.AttachPort(1, com1, host::ParseUartChip(options.uartChip), programDir, error)) {
    std::fprintf(stderr, "zxpulse: COM1: %s\n", error.c_str());
    return 2;
  }
  // Standard output may be carrying the transfer's bytes, so progress text must stay off it.
  app::TransferConsole console(STDERR_FILENO);
  machine.SetDisplay(&console);
  const int code = transfer::RunCommandLineTransfer(request);
  // The last frame is written out while the machine still exists, so the final message is not
  // lost.
  console.Flush(machine.Frame());
  pc::SetCurrentMachine(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  app::Options options;
  std::string error;
  // Parsing comes first, so a bad option is reported even beside `--help`. The usage text goes to
  // standard error with code 2 after a mistake, and to standard output with code 0 when asked for.
  if (!app::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "zxpulse: %s\n\n%s", error.c_str(), app::UsageText("zxpulse").c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(app::UsageText("zxpulse").c_str(), stdout);
    return 0;
  }
  if (options.transfer != 0) return RunTransfer(options);
  return Run(options);
}

// zxpulse: builds the virtual PC on this host (front end, line devices, drives) and runs the terminal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/options.h"
#include "app/program_dir_setup.h"
#include "app/screen_text.h"
#include "core/startup.h"
#include "host/headless/headless_front_end.h"
#include "host/sdl/sdl_front_end.h"
#include "host/sound/sdl_sound.h"
#include "host/term/term_front_end.h"
#include "host/term/terminal_restore.h"
#include "host/workstation.h"
#include "pc/dos.h"
#include "pc/pc.h"

namespace {

using namespace zx;

int Run(const app::Options& options) {
  // A line kept across a door is this run's alone: the programs it starts must not take it again.
  for (int com = 1; com <= 4; ++com) {
    const std::string name = "ZX_COM" + std::to_string(com);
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
    if (!station.AttachPort(com, options.comSpecs[com - 1], chip, programDir, error)) {
      std::fprintf(stderr, "zxpulse: COM%d: %s\n", com, error.c_str());
      return 2;
    }
  }
  if (!options.printerFile.empty() && !machine.printer().Attach(options.printerFile)) {
    std::fprintf(stderr, "zxpulse: cannot open the printer file %s\n", options.printerFile.c_str());
    return 1;
  }

  std::unique_ptr<host::TermFrontEnd> term;
  std::unique_ptr<host::SdlFrontEnd> window;
  std::unique_ptr<host::HeadlessFrontEnd> headless;
  host::SdlSound sound(clock);
  std::string ui = options.ui;
  if (ui.empty()) {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display = (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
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
    headless = std::make_unique<host::HeadlessFrontEnd>(STDOUT_FILENO);
    machine.SetDisplay(headless.get());
  }

  std::vector<const char*> args;
  for (const std::string& a : options.programArgs) args.push_back(a.c_str());
  const int code = core::ProgramMain(static_cast<int>(args.size()), args.data());
  machine.speaker().SetSink(nullptr);
  station.children().SetTerminal(nullptr);
  if (term) station.loop().Remove(term.get());
  if (window) station.loop().Remove(window.get());
  station.loop().Remove(&sound);
  machine.SetDisplay(nullptr);
  pc::SetCurrentMachine(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  app::Options options;
  std::string error;
  if (!app::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "zxpulse: %s\n\n%s", error.c_str(), app::UsageText("zxpulse").c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(app::UsageText("zxpulse").c_str(), stdout);
    return 0;
  }
  return Run(options);
}

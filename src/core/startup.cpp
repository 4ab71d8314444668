/*
 * Carries the program from start to exit. ProgramMain resets the shared state, parses the
 * arguments, prepares the screen, finds the program directory, loads the settings, opens the port
 * and then repeats TerminalStep until quitRequested is set. Settings take effect by being copied:
 * ApplyPortSettings fills the serial driver's structure, and ApplyDerived passes values on to the
 * screen, keyboard and emulator. Shutdown and the calls after it release the port and the files
 * and return to the start-up directory.
 */
#include "core/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "capture/capture_buffer.h"
#include "capture/log_file.h"
#include "capture/macros.h"
#include "config/config_defaults.h"
#include "config/config_file.h"
#include "config/config_record.h"
#include "config/normalize_settings.h"
#include "config/window_texts.h"
#include "core/command_keys.h"
#include "core/critical_error.h"
#include "core/config_file_io.h"
#include "core/node_file.h"
#include "core/status_line.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "directory/phone_directory.h"
#include "dos/door.h"
#include "emulation/emulator.h"
#include "foundation/file_access.h"
#include "foundation/memory_chain.h"
#include "foundation/memory_check.h"
#include "foundation/abort_path.h"
#include "foundation/paths.h"
#include "foundation/program_dir.h"
#include "foundation/speaker.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "script/interpreter.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::core {
namespace {

// Flags are kept as text: only the first letter counts, in either case, and an empty text is off.
bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }

std::uint32_t ClampedRate() {
  const config::ConfigRecord& s = config::settings;
  // std::clamp needs its lower bound first, so the two limits are ordered here. With LB 19200, MB
  // 300 and BA 38400 the bounds become 300 and 19200, and the result is 19200.
  return static_cast<std::uint32_t>(std::clamp<long>(s.BA, std::min<long>(s.LB, s.MB), std::max<long>(s.LB, s.MB)));
}

// The settings the serial driver follows.
void ApplyPortSettings() {
  const config::ConfigRecord& s = config::settings;
  serial::PortSettings& p = serial::portSettings;
  // A port number outside 1 to 4 falls back to 1.
  p.comPort = s.CM >= 1 && s.CM <= 4 ? s.CM : 1;
  p.ctsFlow = FlagOn(s.CS);
  p.fixedDteRate = FlagOn(s.FD);
  p.xoffChar = static_cast<std::uint8_t>(s.XF);
  p.xonChar = static_cast<std::uint8_t>(s.XO);
  p.stripHighBit = FlagOn(s.SR);
  p.breakLength = s.BL;
  for (int i = 0; i < 8; ++i) p.formatCommands[static_cast<std::size_t>(i)] = s.NonHayesFormatCommands[static_cast<std::size_t>(i)];
  // Speed slots 0..7 are S2..S9 (speed codes 2..9), slot 8 is S1 (115200, speed code 10).
  for (int slot = 0; slot < 9; ++slot)
    p.speedCommands[static_cast<std::size_t>(slot == 8 ? 10 : slot + 2)] = s.NonHayesSpeedCommands[static_cast<std::size_t>(slot)];
}

// Reads config::derived, so at start-up it is called only after NormalizeSettings has worked on
// that.
void ApplyDerived() {
  screen::SetOutputPath(config::derived.directVideo ? screen::OutputPath::kDirectVideo : screen::OutputPath::kBios);
  screen::biosKeyboard = FlagOn(config::settings.BK);
  emulation::SetMode(config::derived.emulationMode);
}

// Keeps a second ProgramMain in the same process from inheriting the state of the first. It must
// run before ParseCommandLine, because it clears startOptions.
void ResetProgramState() {
  quitRequested = false;
  errorLevel = 0;
  startOptions = StartOptions{};
  pendingReopenDirectory = true;
  pendingLogonScript = false;
  automationPending = true;
  criticalErrorCount = 0;
  terminal = TerminalLoopState{};
  serial::port = serial::PortState{};
  serial::call = serial::CallState{};
  doorwayMode = false;
  scriptRunning = false;
  helpActive = false;
  statusFrozen = false;
  checksumToggle = false;
  directory::ResetDirectoryState();
  emulation::SetTerminalRows(24);
  capture::ResetCapture();
  capture::ResetMacros();
  capture::CloseLog();
  script::ResetScriptState();
}

// ZXPATH as the program directory: trimmed, upper-cased, no trailing backslash, a lone letter a drive.
std::string NormalisedPath(std::string path) {
  // The cut comes before the trimming, so leading blanks use up part of the 61 characters.
  if (path.size() > 61) path.resize(61);
  const auto first = path.find_first_not_of(' ');
  const auto last = path.find_last_not_of(' ');
  path = first == std::string::npos ? "" : path.substr(first, last - first + 1);
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Removing the backslash before the length test lets "c:\work\" become "C:\WORK" and "c" or "c\"
  // become "C:".
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.size() == 1) path += ':';
  return path;
}

// The try ends back in the start-up directory.
bool UsableDirectory(const std::string& dir) {
  // Non-zero from ChangeDirectory means success. foundation::startDir must already be set, since
  // the next line returns there.
  const bool ok = foundation::ChangeDirectory(dir.c_str()) != 0;
  foundation::ChangeDirectory(foundation::startDir.c_str());
  return ok;
}

void StartupScreen() {
  screen::PrintFormatted("%s%s\n", kEdition, kVersion);
  if (startOptions.doorReentry && !startOptions.cableMode) {
    screen::DelayOrKey(1000);
    return;
  }
  screen::PrintFormatted("\nFree Memory: %dk\nSpeed Index: %ld\n", foundation::FreeMemoryKilobytes(),
                         static_cast<long>(foundation::speedIndex));
  screen::PutText(serial::UartStatusText());
  for (const std::string& notice : pc::TakeNotices()) screen::PrintFormatted("%s\n", notice.c_str());
  // The screen stays for four seconds unless a key comes first; the key is only tested for here,
  // not read.
  const pc::Micros end = pc::Now() + 4 * pc::kSecond;
  while (pc::Now() < end && !screen::KeyPending()) pc::Idle(end);
}

void Shutdown() {
  serial::OnDisconnect();
  serial::PortSetLine(ClampedRate(), ClampedRate(), config::settings.ST, config::settings.DA, config::settings.PA);
  // Bit 3 is OUT2, which gates the UART's interrupt on a PC; bits 0 and 1 are DTR and RTS. A
  // register of 0x0B becomes 0x00, or 0x03 with the D option, which leaves the modem's lines up.
  std::uint8_t mcr = serial::ReadModemControl() & ~0x08;
  if (!startOptions.keepDtr) mcr &= ~0x03;
  serial::WriteModemControl(mcr);
  serial::PortClose();
  capture::CloseKeyMacroFiles();
  if (capture::CaptureStateNow() != capture::kOff) capture::CaptureCommand("");
  screen::SetTextWindow(1, 1, 80, 25);
  screen::SetColours(7, 0);
  screen::ClearWindow();
  foundation::ChangeDirectory(foundation::startDir.c_str());
}

}  // namespace

// Does not recompute config::derived: a caller that changed settings must have brought it up to
// date first.
void ApplySettings() {
  ApplyPortSettings();
  ApplyDerived();
}

int ProgramMain(int argc, const char* const* argv) {
  foundation::RecordStackBase();
  ResetProgramState();
  InstallBreakHandler();
  ParseCommandLine(argc, argv);
  quiet = startOptions.quiet;
  terminal.logPrinter = startOptions.logPrinter;
  terminal.running = true;

  // Start-up body.
  screen::SetOutputPath(screen::OutputPath::kBios);
  std::uint8_t mode = pc::bios::GetVideoMode();
  // Only the 80-column text modes 3 (colour) and 7 (monochrome) are kept; any other mode is
  // replaced by 3.
  if (mode != 3 && mode != 7) {
    pc::bios::SetVideoMode(3);
    mode = 3;
  }
  videoMode = mode;
  screen::SetTextWindow(1, 1, 80, 25);
  screen::SetColours(7, 0);
  screen::ClearWindow();
  screen::HideCursor();
  screen::ShowAt(34, 11, "Initializing");
  foundation::Calibrate();
  foundation::StartStopwatches();

  // Recorded before the first directory is tried, because UsableDirectory comes back to it.
  foundation::startDir = foundation::CurrentDirectoryText();
  const std::string zxpath = pc::dos::GetEnv("ZXPATH").value_or("");
  std::string programDir;
  if (!zxpath.empty()) {
    programDir = NormalisedPath(zxpath);
    if (!UsableDirectory(programDir)) {
      screen::ClearWindow();
      screen::PrintFormatted("\a\a\nERROR: ZXPATH=%s is invalid.\n", zxpath.c_str());
      // Emptied so that the ZXHOME fallback below takes over after the key.
      programDir.clear();
      screen::KeyBuffer key;
      screen::WaitKey(key);
      screen::ClearWindow();
    }
  }
  // Without a usable ZXPATH the host's own program directory (ZXHOME, holding the shipped files) is
  // used; without that, the start-up directory.
  if (programDir.empty()) {
    programDir = NormalisedPath(pc::dos::GetEnv("ZXHOME").value_or(""));
    if (!programDir.empty() && !UsableDirectory(programDir)) programDir.clear();
  }

  emulation::ResetEmulation();
  config::DefaultPaths paths;
  paths.startDir = foundation::startDir;
  paths.programDir = programDir;
  paths.monochrome = videoMode == 7;
  paths.pcjr = pc::bios::ModelByte() == pc::bios::kModelPcJr;
  // The program directory is set before LoadConfig, whose file access builds its path with
  // ProgramPath.
  foundation::programDir = config::InitDefaults(config::settings, paths);
  ConfigFileIoOverDos io;
  config::LoadConfig("ZX.CNF", io);
  // Placed after LoadConfig so that a value from the file cannot undo it.
  if (startOptions.cableMode) config::settings.FC = "TRUE";  // the C option forces the carrier
  screen::SetColours(config::settings.FG, config::settings.BG);
  screen::SetTextWindow(1, 1, 80, 25);
  screen::InitWindows();

  foundation::MemoryCheck(50);
  // First of two passes: the port is opened with these values, before NormalizeSettings has run.
  ApplyPortSettings();
  serial::port.portRate = ClampedRate();
  serial::port.connectRate = serial::port.portRate;
  serial::port.stopBits = config::settings.ST;
  serial::port.dataBits = config::settings.DA;
  serial::port.parity = config::settings.PA;
  config::LoadWindowTexts();

  screen::FlushKeys(20);
  config::derived.dataFormatIndex = config::DataFormatIndex(config::settings);
  serial::PortOpen();
  capture::LoadMacroFile();
  config::NormalizeSettings(config::settings, config::derived, paths.pcjr);
  // Repeated because NormalizeSettings may have changed settings that were copied before the port
  // was opened.
  ApplyPortSettings();
  ApplyDerived();

  screen::ClearWindow();
  // What a direct line's remote sent since the port opened is its greeting, not a modem's answer.
  const bool direct = serial::DirectLine();
  if (!direct) serial::PurgeRx();
  DrawStatusBase();
  RequestStatusRedraw();
  DrawStatusLine();
  // Here E alone holds back the modem string; the other door tests in this function count E only
  // without C.
  if (!config::settings.MI.empty() && !startOptions.doorReentry && !direct) {
    screen::ShowAt(31, 11, "Initializing Modem");
    serial::SendModemString(config::settings.MI);
  }
  // A DOS shell started from the program inherits this prompt: $_ is a line break, $p the current
  // path and $g the > sign. On a door re-entry the variable is left as it was.
  if (!(startOptions.doorReentry && !startOptions.cableMode)) pc::dos::SetEnv("PROMPT", "Exit to ZX PULSE$_$p$g");

  screen::ShowCursor();
  emulation::ResetEmulation();
  ResetTerminalScreen();
  StartupScreen();
  if (startOptions.doorReentry && !startOptions.cableMode) dos::DoorReentry();

  // The loop waits only after a step that returned false. quitRequested is looked at between
  // steps, so the step that sets it still runs to its end.
  while (!quitRequested)
    if (!TerminalStep(true)) IdleWait();

  Shutdown();
  capture::CloseLog();
  dos::DoorExitCleanup();
  // SetNodeStatus opens the node file if it is not open yet, so CloseNodeFile has to follow it.
  SetNodeStatus(0, "INACTIVE");
  CloseNodeFile();
  foundation::CloseAllFiles();
  // Returning to the host is the program's exit; the memory chain is checked on the way as always.
  foundation::MemoryChainWalk(false);
  terminal.running = false;
  return errorLevel;
}

}  // namespace zx::core

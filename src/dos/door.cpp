/*
 * Carries a live call across a program replacement. RunDoor releases the port and windows, writes
 * the state gathered by CollectDoorState to ZXDOOR.DAT and replaces the program with the runner,
 * passing line settings, mode and capture state as arguments. On the next start DoorReentry takes
 * the line and capture from the arguments and the call from the file. What it read stays in
 * carried, which seeds the next door file and tells DoorExitCleanup whether a user was named.
 */
#include "dos/door.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "capture/capture_buffer.h"
#include "capture/macros.h"
#include "config/config_record.h"
#include "core/program_state.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "dos/dos_commands.h"
#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/memory_chain.h"
#include "foundation/program_dir.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/external_protocols.h"

namespace zx::dos {
namespace {

// What the last re-entry read and the next door hands on as it was.
DoorState carried;

// Cuts the text to N - 1 characters and terminates it, so 25 characters from the door file leave
// 19 in the 20-byte lastCalled.
template <std::size_t N>
void CopyField(char (&to)[N], const std::string& from) {
  std::snprintf(to, N, "%s", from.c_str());
}

// Ctrl-Z counts as an ordinary character, so it does not end the text early. The pieces are joined
// as read because ParseDoorFile does its own splitting at newlines.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str(), foundation::CtrlZ::kIsACharacter);
  if (stream == nullptr) return std::nullopt;
  std::string text;
  char line[512];
  while (foundation::ReadTextLine(stream, line, sizeof line) != nullptr) text += line;
  foundation::CloseText(stream);
  return text;
}

// Gives `otherwise` when the argument is absent or does not begin with a number; trailing text is
// ignored, so "8x" gives 8.
int ArgumentNumber(int index, int otherwise) {
  if (index >= core::startOptions.doorArgumentCount) return otherwise;
  const std::string& a = core::startOptions.doorArguments[index];
  char* end = nullptr;
  const long v = std::strtol(a.c_str(), &end, 10);
  return end == a.c_str() ? otherwise : static_cast<int>(v);
}

// ZXDOOR.DAT never carries the password: it comes from the dialed entry, while that is still the
// system called.
void PasswordFromDirectory() {
  directory::callTarget.password[0] = '\0';
  const int slot = directory::dir.dialedSlot;
  if (slot < 1 || slot > directory::kSlots || directory::callTarget.name[0] == '\0') return;
  if (!foundation::FileExists(directory::DirectoryFilePath().c_str())) return;
  if (directory::OpenPhoneDirectory(false) != 1) return;
  directory::ReadDirPage(directory::dir.dialedPage);
  // Slots count from 1 and the buffer from 0, so slot 3 is dirPage[2]. The name must match too,
  // because the slot may now hold another system, whose password must not be used; without a match
  // the password stays empty.
  const directory::DirEntry& e = directory::dirPage[slot - 1];
  if (directory::InUse(e) && std::strcmp(e.name, directory::callTarget.name) == 0)
    CopyField(directory::callTarget.password, std::string(e.password));
}

}  // namespace

DoorState CollectDoorState(std::string_view command, const std::string& returnDirectory) {
  const core::StartOptions& o = core::startOptions;
  // Starting from carried keeps doorUser, callText, handedText and the handed numbers and flags,
  // which nothing below sets; a fresh DoorState would lose them at the second door.
  DoorState s = carried;
  s.command = std::string(command);
  s.callName = serial::call.callName;
  s.callStart = serial::call.callStart;
  s.capturedBlocks = capture::CapturedBlocks();
  s.returnDirectory = returnDirectory;
  s.startDir = foundation::startDir;
  s.dialCommand = directory::dialer.dialCommand;
  s.targetName = directory::callTarget.name;
  s.targetLastCalled = directory::callTarget.lastCalled;
  s.targetLogonScript = directory::callTarget.logonScript;
  s.online = serial::call.online;
  s.quiet = o.quiet;
  s.stripReceived = serial::port.stripReceived != 0;
  s.dialedSlot = directory::dir.dialedSlot;
  s.dialedPage = directory::dir.dialedPage;
  s.uploadBytes = serial::call.uploadBytes;
  s.downloadBytes = serial::call.downloadBytes;
  s.overlaysNotAllowed = !o.overlayProtocols;
  s.flagVS = o.doorFlagVS;
  s.flagS = o.doorFlagS;
  s.flagM = o.doorFlagM;
  s.flagMNClears = !o.doorFlagMN;
  s.protocolLetter = directory::callTarget.protocol;
  s.beepPitch = o.beepPitch;
  s.beepLength = o.beepLength;
  s.emulationMode = config::derived.emulationMode;
  s.keepDtr = o.keepDtr;
  s.speedIndex = foundation::speedIndex;
  return s;
}

// From the fourth item on, the order is the one DoorReentry reads at indexes 1 to 6: port rate,
// parity, data bits, stop bits, flags, connect rate. A change here needs the same change there.
std::vector<std::string> DoorArguments(int mode) {
  // A CM outside 1 to 4 falls back to 1, which keeps com - 1 within 0 to 3 for portTable.
  const int com = config::settings.CM >= 1 && config::settings.CM <= 4 ? config::settings.CM : 1;
  char port[32];
  std::snprintf(port, sizeof port, "%d:%04X:%d", com, serial::portTable[com - 1].base, serial::portTable[com - 1].irq);
  // States are letters counted from 'A': no cable mode, no printer log, mode 4 and capture state 1
  // give "oAAEBA". DoorReentry reads the mode at position 3 and the capture state at position 4.
  std::string flags = "o";
  flags += static_cast<char>('A' + (core::startOptions.cableMode ? 1 : 0));
  flags += static_cast<char>('A' + (core::startOptions.logPrinter ? 1 : 0));
  flags += static_cast<char>('A' + mode);
  flags += static_cast<char>('A' + capture::CaptureStateNow());
  flags += 'A';
  return {"-exl",
          pc::dos::ProgramFile(),
          port,
          std::to_string(serial::port.portRate),
          std::to_string(serial::port.parity),
          std::to_string(serial::port.dataBits),
          std::to_string(serial::port.stopBits),
          flags,
          std::to_string(serial::port.connectRate)};
}

void RunDoor(int mode, std::string_view command, const OverlayDoor& overlay) {
  std::string child(command);
  // Asked while the port is still ours: with the port given up the carrier reads as gone, and the
  // call would be ended while the user types.
  if (mode == 0) {
    screen::WindowOpen(1, 8, 80, 12, "Exec Port");
    screen::PutText(" Enter name of child: ");
    char typed[51] = {};
    const bool escape = screen::InputNewLine(typed, 50, 0);
    screen::WindowClose();
    if (escape) return;
    child = typed;
  }
  // From here the port, log, node file and windows are given up, so a way out must pass through
  // RetakeAfterChild; the Escape return above has nothing to undo.
  const ReleasedState released = ReleaseForChild();
  // The child is a host command line: upper-casing it would name other files.
  const std::vector<std::string> arguments = DoorArguments(mode);
  const std::string returnDirectory =
      (mode == 4 ? overlay.returnDirectory : foundation::CurrentDirectoryText()).substr(0, 60);
  const std::string doorFile = foundation::ProgramPath("ZXDOOR.DAT");
  const int handle = foundation::CreateFile(doorFile.c_str());
  if (handle >= 0) {
    DoorState state = CollectDoorState(child, returnDirectory);
    // In other modes the values carried from an earlier door are written again, and re-entry
    // ignores them unless the mode letter is 'E'.
    if (mode == 4) {
      state.protocolReturnDirectory = overlay.runDirectory;
      state.transferFile = overlay.files;
      state.protocolTitle = overlay.title;
      state.transferStart = overlay.start;
    }
    const std::string text = FormatDoorFile(state);
    foundation::WriteBlock(handle, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<long>(text.size()));
    foundation::CloseFile(handle, doorFile.c_str());
  }
  // The state is noted before the files close so that a failed start can resume it; the flush is
  // needed because a successful ExecReplace discards this program's memory.
  const int captureState = capture::CaptureStateNow();
  if (captureState != capture::kOff) capture::FlushCapture();
  // Those that remember their handle are closed by their owners, so none is left holding a closed
  // handle when the runner cannot be started.
  capture::CloseKeyMacroFiles();
  directory::ClosePhoneDirectory();
  foundation::CloseAllFiles();

  int top = 1, bottom = 24;
  screen::TerminalAreaRows(top, bottom);
  screen::WindowOpen(1, top, 80, bottom, "");
  screen::ClearWindow();
  foundation::MemoryChainWalk(false);
  const std::string runner = foundation::ProgramPath("DEVUD.EXE");
  pc::dos::ExecReplace(runner, arguments);

  // Still here: the runner could not be started.
  if (captureState != capture::kOff && capture::CaptureStateNow() != captureState) capture::StartCapture(captureState);
  RetakeAfterChild(released);
  core::RequestStatusRedraw();
  screen::WindowCloseAll();
  screen::PrintFormatted("\r\nCannot find: %s\r\n", runner.c_str());
}

void DoorReentry() {
  core::startOptions.doorReentry = false;
  core::pendingReopenDirectory = false;
  // Line and capture are taken from the arguments before the file is read, so they apply even when
  // ZXDOOR.DAT is absent or malformed and the function returns early.
  const int rate = ArgumentNumber(1, static_cast<int>(serial::port.portRate));
  // Five arguments reach the stop bits at index 4; the connect rate at index 6 may be absent and
  // then equals the port rate.
  if (core::startOptions.doorArgumentCount >= 5)
    serial::PortSetLine(static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(ArgumentNumber(6, rate)),
                        ArgumentNumber(4, 1), ArgumentNumber(3, 8), ArgumentNumber(2, 0));
  if (core::startOptions.doorArgumentCount >= 6) {
    const std::string& flags = core::startOptions.doorArguments[5];
    // 'A' starts nothing and 'B' calls StartCapture(1); letters beyond kSuspended are ignored.
    if (flags.size() >= 5 && flags[4] > 'A' && flags[4] <= 'A' + capture::kSuspended &&
        capture::CaptureStateNow() == capture::kOff)
      capture::StartCapture(flags[4] - 'A');
  }
  const std::optional<std::string> text = ReadWholeFile(foundation::ProgramPath("ZXDOOR.DAT"));
  const std::optional<DoorState> read = text ? ParseDoorFile(*text) : std::nullopt;
  if (!read) return;
  carried = *read;
  const DoorState& s = carried;
  serial::call.online = s.online;
  serial::call.callName = s.callName;
  serial::call.callStart = s.callStart;
  serial::call.uploadBytes = s.uploadBytes;
  serial::call.downloadBytes = s.downloadBytes;
  serial::call.nameRedraw = true;
  if (s.online) serial::port.carrierWas = 1;
  serial::port.stripReceived = s.stripReceived ? 1 : 0;
  directory::dir.dialedSlot = s.dialedSlot;
  directory::dir.dialedPage = s.dialedPage;
  directory::dialer.dialCommand = s.dialCommand;
  CopyField(directory::callTarget.name, s.targetName);
  CopyField(directory::callTarget.lastCalled, s.targetLastCalled);
  CopyField(directory::callTarget.logonScript, s.targetLogonScript);
  directory::callTarget.protocol = s.protocolLetter;
  // Needs the dialed slot and page and the target name restored above: the first two find the
  // entry, the name confirms it.
  PasswordFromDirectory();
  config::derived.emulationMode = static_cast<std::uint8_t>(s.emulationMode);
  if (!s.returnDirectory.empty()) foundation::ChangeDirectory(s.returnDirectory.c_str());
  core::RequestStatusRedraw();
  const bool overlayProtocol = core::startOptions.doorArgumentCount >= 6 &&
                               core::startOptions.doorArguments[5].size() >= 4 &&
                               core::startOptions.doorArguments[5][3] == 'A' + 4;
  // Only a mode 4 door has a transfer to finish, and it comes last so that the call and the
  // current directory are already restored.
  if (overlayProtocol)
    transfer::FinishRunAfterDoor(s.protocolTitle, s.transferFile, s.transferStart, s.protocolReturnDirectory);
}

void DoorExitCleanup() {
  // doorUser is filled only from a door file DoorReentry has read, so a run without re-entry
  // deletes nothing.
  if (carried.doorUser.empty()) return;
  pc::dos::Delete(foundation::ProgramPath("UPSINCE.BBS"));
}

}  // namespace zx::dos

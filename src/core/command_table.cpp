/*
 * Binds extended key codes to commands in one compile-time table and looks rows up by code, by key
 * name or by Alt character. Handlers share one signature and answer with a CommandResult: done,
 * screen replaced, or a further key code for the dispatcher to run, which is how one command leads
 * into another. The small functions before the table adapt the differing return values of the
 * subsystems to that form. Rows must stay in ascending order of code, since FindCommand relies on
 * it.
 */
#include "core/command_table.h"

#include <array>
#include <cctype>

#include "capture/ascii_transmit.h"
#include "capture/capture_buffer.h"
#include "capture/macros.h"
#include "config/setup_menus.h"
#include "core/change_parameters.h"
#include "core/command_keys.h"
#include "core/help_screen.h"
#include "core/info_screen.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "dos/door.h"
#include "dos/dos_commands.h"
#include "directory/circular_dial.h"
#include "directory/dialer.h"
#include "directory/directory_screen.h"
#include "directory/directory_sort.h"
#include "dos/dos_shell.h"
#include "dos/file_utilities.h"
#include "emulation/emulator.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "script/execute_script.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/protocol_menu.h"

namespace zx::core {
namespace {

namespace key = screen::keycode;
using R = CommandResult;

// The row of a subsystem that is not built yet.
R NotBuiltYet(bool) { return R::Done(); }

// A string literal passed here ends at its first NUL, so the NUL key sends its byte through
// PortPutByte instead.
R Send(std::string_view text) {
  serial::SendText(text);
  return R::Done();
}

R SendCursorKey(char final) {
  // Up goes out as ESC [ A, or as ESC O A while cursor key mode is on. The closing 0 ends the
  // string for the conversion to a view.
  const char text[4] = {27, emulation::CursorKeyMode() ? 'O' : '[', final, 0};
  return Send(text);
}

// Decides what PgUp and PgDn do: with any emulation except ANSI they send a sequence to the other
// side, with ANSI they start a transmit or receive.
bool VtEmulation() { return emulation::Mode() != emulation::kAnsi; }

// Takes the flag by reference so that one function serves every on/off command. The redraw request
// lets the status line pick up the new state.
R Toggle(bool& flag) {
  flag = !flag;
  RequestStatusRedraw();
  return R::Done();
}

R TimeFix(bool) {
  // The destination size is passed along so that the copy stays inside the fixed buffer.
  foundation::CopyBounded(foundation::timeFixStart, foundation::CurrentTimeText(), sizeof foundation::timeFixStart);
  screen::PrintFormatted("\nTime Fix :  %s\n", foundation::timeFixStart);
  return R::Done();
}

// Only a result of 1 means that the terminal screen was replaced and has to be redrawn by the
// caller.
R Help(bool) { return HelpCommand() == 1 ? R::ScreenReplaced() : R::Done(); }

R SplitScreen(bool) {
  ToggleSplitScreen();
  return R::ScreenReplaced();
}

// The follow-up key is Ctrl-Home, whose handler switches the status line, so the doorway command
// does not have to do that itself.
R Doorway(bool) {
  const int next = ToggleDoorway();
  return next != 0 ? R::ThenKey(static_cast<std::uint8_t>(next)) : R::Done();
}

R DosShell(bool) {
  dos::DosShell();
  return R::Done();
}

R PhoneDirectory(bool) {
  const directory::DirectoryResult result = directory::DirectoryScreen();
  // A key that left the directory screen is run as the next command, and the follow-up for the
  // dial state is then skipped.
  if (result.key != 0) return R::ThenKey(result.key);
  directory::PostDial(result.dialState);
  return R::Done();
}

// After a connection the dialer's follow-up; otherwise the directory again.
R FollowUpOrDirectory(bool connected) {
  // A failed or abandoned dial leads back to the directory through its own key code, so the
  // directory's handler treats that visit like any other.
  if (!connected) return R::ThenKey(key::kAltD);
  directory::PostDial(directory::kConnected);
  return R::Done();
}

R Redial(bool) { return FollowUpOrDirectory(directory::RedialCommand(true)); }
// CircularDial returns a dial state, so it is compared with kConnected to get the yes or no that
// the shared follow-up takes.
R CircularDialing(bool) { return FollowUpOrDirectory(directory::CircularDial() == directory::kConnected); }

R SortDirectory(bool) {
  directory::SortDirectory();
  // Opens the directory after sorting, so the new order is on the screen at once.
  return R::ThenKey(key::kAltD);
}

constexpr auto F = CommandRow::kNone;
constexpr auto kInDoorway = CommandRow::kInDoorway;
constexpr auto kLeavesHelp = CommandRow::kLeavesHelp;

// Ordered by code.
constexpr std::array kRows = std::to_array<CommandRow>({
    {key::kShiftTab, "Shift-Tab", "BTAB", [](bool) { return Send("\x1bOx"); }, F},
    {key::kAltQ, "Alt-Q", "", [](bool) { serial::HangUp(); return R::Done(); }, F},
    {key::kAltW, "Alt-W", "", [](bool) { ResetTerminalScreen(); return R::ScreenReplaced(); }, F},
    {key::kAltE, "Alt-E", "", [](bool) { return Toggle(terminal.halfDuplex); }, F},
    {key::kAltR, "Alt-R", "", [](bool) { transfer::ReceiveCommand(); return R::Done(); }, F},
    {key::kAltT, "Alt-T", "", [](bool) { transfer::TransmitCommand(); return R::Done(); }, F},
    {key::kAltY, "Alt-Y", "", [](bool) { dos::CopyFile(); return R::Done(); }, F},
    {key::kAltU, "Alt-U", "", [](bool) { foundation::ShowTimeFix(); return R::Done(); }, F},
    {key::kAltI, "Alt-I", "", [](bool) { config::ReconfigureMenu(); return R::Done(); }, F},
    {key::kAltO, "Alt-O", "", SortDirectory, F},
    {key::kAltP, "Alt-P", "", [](bool) { dos::PrintFile(); return R::Done(); }, F},
    {key::kAltA, "Alt-A", "", [](bool) { capture::TransmitAsciiFile(""); return R::Done(); }, F},
    {key::kAltS, "Alt-S", "", [](bool) { ChangeParameters(); return R::Done(); }, F},
    {key::kAltD, "Alt-D", "", PhoneDirectory, F},
    {key::kAltF, "Alt-F", "", TimeFix, F},
    {key::kAltG, "Alt-G", "", Redial, F},
    {key::kAltH, "Alt-H", "", Help, F},
    {key::kAltJ, "Alt-J", "", [](bool) { InfoScreen(); return R::Done(); }, F},
    {key::kAltK, "Alt-K", "", [](bool) { dos::KillFile(); return R::Done(); }, F},
    {key::kAltL, "Alt-L", "", [](bool) { dos::DiskDirectory(); return R::Done(); }, F},
    {key::kAltZ, "Alt-Z", "", [](bool) { emulation::ToggleShowControls(); return R::Done(); }, F},
    {key::kAltX, "Alt-X", "", [](bool) { ExitCommand(); return R::Done(); }, F},
    {key::kAltC, "Alt-C", "", [](bool) { capture::CaptureCommand(""); return R::Done(); }, F},
    {key::kAltV, "Alt-V", "", [](bool) { dos::ViewFile(); return R::Done(); }, F},
    {key::kAltB, "Alt-B", "", [](bool) { serial::SendBreak(); return R::Done(); }, F},
    {key::kAltN, "Alt-N", "", [](bool) { dos::ChangeDirectoryCommand(); return R::Done(); }, F},
    {key::kAltM, "Alt-M", "", [](bool) { capture::EditFunctionKeys(); return R::Done(); }, F},
    {key::kHome, "Home", "HOME", [](bool) { return Send("\x1b[H"); }, F},
    {key::kUp, "Up", "UP", [](bool) { return SendCursorKey('A'); }, F},
    {key::kPgUp, "PgUp", "PGUP", [](bool) { return VtEmulation() ? Send("\x1bOr") : R::ThenKey(key::kAltT); }, F},
    {key::kLeft, "Left", "LEFT", [](bool) { return SendCursorKey('D'); }, F},
    {key::kRight, "Right", "RIGHT", [](bool) { return SendCursorKey('C'); }, F},
    {key::kEnd, "End", "END", [](bool) { return Send("\x1bOR"); }, F},
    {key::kDown, "Down", "DOWN", [](bool) { return SendCursorKey('B'); }, F},
    {key::kPgDn, "PgDn", "PGDN", [](bool) { return VtEmulation() ? Send("\x1bOq") : R::ThenKey(key::kAltR); }, F},
    {key::kIns, "Ins", "INS", [](bool) { return Send("\x1bOn"); }, F},
    {key::kDel, "Del", "DEL", [](bool) { serial::PortPutByte(127); return R::Done(); }, F},
    {key::kCtrlPrtSc, "Ctrl-PrtSc", "^PRT", [](bool) { return Toggle(terminal.logPrinter); }, F},
    {key::kCtrlEnd, "Ctrl-End", "^END", [](bool) { return Send("\x1bOS"); }, F},
    {key::kCtrlHome, "Ctrl-Home", "^HOME", [](bool) { ToggleStatusLine(); return R::Done(); }, F},
    {key::kAlt1, "Alt-1", "", DosShell, F},
    {key::kAlt2, "Alt-2", "", [](bool) { dos::SaveScreen(); return R::Done(); }, F},
    {key::kAlt3, "Alt-3", "", [](bool) { script::ExecuteScriptCommand(); return R::Done(); }, F},
    {key::kAlt4, "Alt-4", "", [](bool) { capture::ToggleSuspend(); return R::Done(); }, F},
    {key::kAlt5, "Alt-5", "", [](bool) { return Toggle(checksumToggle); }, F},
    {key::kAlt6, "Alt-6", "", CircularDialing, kLeavesHelp},
    {key::kAlt7, "Alt-7", "", SplitScreen, kLeavesHelp},
    {key::kAlt8, "Alt-8", "", [](bool) { return capture::ReviewCapture() == 1 ? R::ScreenReplaced() : R::Done(); }, F},
    {key::kAlt9, "Alt-9", "", [](bool) { return Toggle(quiet); }, F},
    {key::kAlt0, "Alt-0", "", [](bool) { directory::ManualLogEntry(); return R::Done(); }, F},
    {key::kAltMinus, "Alt--", "", NotBuiltYet, F},  // no command; its code is in the macro notation
    {key::kAltEquals, "Alt-=", "", [](bool) { dos::ExecuteDosCommand(); return R::Done(); }, F},
    {key::kDoorwayAlt, "Doorway", "", Doorway, kInDoorway},
    {key::kAltGreater, "Alt->", "", [](bool) { capture::StartRecording(); return R::Done(); }, F},
    {key::kAltPeriod, "Alt-.", "", [](bool) { capture::StopRecording(); return R::Done(); }, F},
    {key::kAltLess, "Alt-<", "", [](bool) { capture::StartPlayback(); return R::Done(); }, F},
    {key::kAltSlash, "Alt-/", "", [](bool) { dos::RunDoor(0, ""); return R::Done(); }, F},
    {key::kAltSemicolon, "Alt-;", "", [](bool) { return Toggle(statusFrozen); }, F},
    {key::kCtrlDown, "Ctrl-Down", "^DOWN", Doorway, kInDoorway},
    {key::kNul, "NUL", "NUL", [](bool) { serial::PortPutByte(0); return R::Done(); }, F},
});

// Evaluated at compile time. Comparing neighbours with >= rejects a duplicate code as well as a
// wrong order, so a new row has to go in at the place its code demands.
constexpr bool Ordered() {
  for (std::size_t i = 1; i < kRows.size(); ++i)
    if (kRows[i - 1].code >= kRows[i].code) return false;
  return true;
}
static_assert(Ordered(), "command rows are ordered by code, one row per code");

// Key names of macro texts and scripts that are plain characters, not commands.
struct PlainKeyName {
  std::string_view name;
  std::uint8_t character;
};
// KeyByName tries these before the command rows, so one of these names would hide a row with the
// same key name.
constexpr PlainKeyName kPlainKeyNames[] = {{"BS", 8}, {"ESC", 27}, {"TAB", 9}};

}  // namespace

// The span refers to static data and stays valid for the whole run.
std::span<const CommandRow> CommandTable() { return kRows; }

const CommandRow* FindCommand(std::uint8_t code) {
  for (const CommandRow& row : kRows) {
    if (row.code == code) return &row;
    // The codes ascend, so the first larger one proves that the wanted code has no row.
    if (row.code > code) break;
  }
  return nullptr;
}

bool CommandAvailable(std::uint8_t code) {
  const CommandRow* row = FindCommand(code);
  // A row alone is not enough: Alt-- has one so that its code can be found by name, but its
  // handler is the placeholder and it is reported as unavailable.
  return row != nullptr && row->handler != NotBuiltYet;
}

// Names must match exactly, in upper case. "ESC" yields a plain character and "UP" an extended
// key; for an unknown name the key is left as it was.
bool KeyByName(std::string_view name, screen::KeyBuffer& key) {
  for (const PlainKeyName& plain : kPlainKeyNames) {
    if (plain.name == name) {
      key.SetChar(plain.character);
      return true;
    }
  }
  for (const CommandRow& row : kRows) {
    // Many rows have no key name, and without the first test an empty name would match one of
    // them.
    if (!row.keyName.empty() && row.keyName == name) {
      key.SetExtended(row.code);
      return true;
    }
  }
  return false;
}

std::uint8_t AltKeyCode(char c) {
  // Upper-casing lets "q" find "Alt-Q"; digits and signs pass unchanged.
  const char wanted[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(c))), 0};
  // Only names of exactly five characters qualify, "Alt-" and one more. That includes "Alt--" for
  // a minus sign and leaves out names such as "Shift-Tab". The result is 0 when no row fits.
  for (const CommandRow& row : kRows)
    if (row.name.size() == 5 && row.name.substr(0, 4) == "Alt-" && row.name[4] == wanted[0]) return row.code;
  return 0;
}

}  // namespace zx::core

#include "core/command_keys.h"

#include <array>

#include "config/config_record.h"
#include "core/change_parameters.h"
#include "core/help_screen.h"
#include "core/info_screen.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "screen/console.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::core {

bool doorwayMode = false;
bool scriptRunning = false;
bool helpActive = false;

namespace {

std::array<Command, 256> bound{};
std::uint8_t emulationBeforeDoorway = emulation::kAnsi;

void ForceStatusRedraw() { terminal.statusRedraw = 0x0F; }

void SendCursorKey(char final) {
  const char text[4] = {27, emulation::cursorKeyMode ? 'O' : '[', final, 0};
  serial::SendText(text);
}

}  // namespace

void BindCommand(std::uint8_t code, Command command) { bound[code] = command; }
bool CommandBound(std::uint8_t code) { return bound[code] != nullptr; }

void ExitCommand() {
  if (scriptRunning) {
    quitRequested = true;
  } else {
    screen::WindowOpen(57, 18, 78, 22, "");
    screen::PutText("\n Exit Program? ");
    if (screen::AskYesNo() == 'Y') quitRequested = true;
    screen::WindowClose();
  }
  errorLevel = 0;
}

int ToggleDoorway() {
  doorwayMode = !doorwayMode;
  if (doorwayMode) {
    emulationBeforeDoorway = emulation::emulationMode;
    emulation::emulationMode = emulation::kVt100;
    return emulation::terminalRows == 24 ? screen::keycode::kCtrlHome : 0;
  }
  emulation::emulationMode = emulationBeforeDoorway;
  return emulation::terminalRows == 25 ? screen::keycode::kCtrlHome : 0;
}

void ToggleStatusLine() {
  int column, row;
  pc::bios::GetCursorPosition(column, row);
  const screen::TextWindow window = screen::textWindow();
  screen::SetTextWindow(1, 1, 80, 25);
  const int oldRows = emulation::terminalRows;
  emulation::terminalRows = oldRows == 24 ? 25 : 24;
  if (emulation::regionBottom == oldRows) emulation::regionBottom = emulation::terminalRows;
  if (emulation::terminalRows == 24) {
    if (row == 24) {  // the cursor was on row 25: the text moves up a line first
      pc::bios::ScrollUp(1, screen::currentAttribute(), 0, 0, 79, 24);
      --row;
    }
    DrawStatusBase();
    ForceStatusRedraw();
    DrawStatusLine();
  } else {
    screen::SetColours(config::settings.FG, config::settings.BG);
    screen::ClearLineAt(1, 25);
  }
  // The terminal area follows the new row count; a window keeps its own rectangle.
  if (screen::windowDepth == 0) {
    screen::SetTextWindow(1, emulation::regionTop, 80, emulation::regionBottom);
  } else {
    screen::SetTextWindow(window.left, window.top, window.right, window.bottom);
  }
  pc::bios::SetCursorPosition(column, std::min(row, emulation::terminalRows - 1));
}

int DispatchCommand(const screen::KeyBuffer& key, bool fromHelp) {
  int code = key.code();
  if (doorwayMode && code != screen::keycode::kCtrlDown && code != screen::keycode::kDoorwayAlt) {
    serial::PortPutByte(key.character() == 27 ? 0 : key.character());
    serial::PortPutByte(static_cast<std::uint8_t>(code));
    return 0;
  }
  int result = 0;
  while (code != 0) {
    const bool vt = emulation::emulationMode != emulation::kAnsi;
    int next = 0;
    switch (code) {
      case 15: serial::SendText("\x1bOx"); break;
      case 16: serial::HangUp(); break;                                       // Alt-Q
      case 17: ResetTerminalScreen(); result = 1; break;                      // Alt-W
      case 18: terminal.halfDuplex = !terminal.halfDuplex; ForceStatusRedraw(); break;  // Alt-E
      case 22: foundation::ShowTimeFix(); break;                              // Alt-U
      case 31: ChangeParameters(); break;                                     // Alt-S
      case 35: if (HelpCommand() == 1) result = 1; break;                     // Alt-H
      case 33:                                                                // Alt-F
        foundation::CopyBounded(foundation::timeFixStart, foundation::CurrentTimeText(), sizeof foundation::timeFixStart);
        screen::PrintFormatted("\nTime Fix :  %s\n", foundation::timeFixStart);
        break;
      case 36: InfoScreen(); break;                                           // Alt-J
      case 44: emulation::showControls = !emulation::showControls; break;     // Alt-Z
      case 45: ExitCommand(); break;                                          // Alt-X
      case 48: serial::SendBreak(); break;                                    // Alt-B
      case 71: serial::SendText("\x1b[H"); break;
      case 72: SendCursorKey('A'); break;
      case 73: if (vt) serial::SendText("\x1bOr"); else next = bound[20] ? 20 : 0; break;
      case 75: SendCursorKey('D'); break;
      case 77: SendCursorKey('C'); break;
      case 79: serial::SendText("\x1bOR"); break;
      case 80: SendCursorKey('B'); break;
      case 81: if (vt) serial::SendText("\x1bOq"); else next = bound[19] ? 19 : 0; break;
      case 82: serial::SendText("\x1bOn"); break;
      case 83: serial::PortPutByte(127); break;
      case 114: terminal.logPrinter = !terminal.logPrinter; ForceStatusRedraw(); break;  // Ctrl-PrtSc
      case 117: serial::SendText("\x1bOS"); break;
      case 119: ToggleStatusLine(); break;                                    // Ctrl-Home
      case 124: checksumToggle = !checksumToggle; ForceStatusRedraw(); break;  // Alt-5
      case 126:                                                                // Alt-7
        terminal.splitScreen = !terminal.splitScreen;
        ResetTerminalScreen();
        result = 1;
        break;
      case 128: quiet = !quiet; ForceStatusRedraw(); break;                   // Alt-9
      case 150: case 164: next = ToggleDoorway(); break;                      // Ctrl-Down
      case 156: statusFrozen = !statusFrozen; ForceStatusRedraw(); break;     // Alt-;
      case 255: serial::PortPutByte(0); break;
      default:
        if (bound[static_cast<std::size_t>(code)] != nullptr) {
          const int r = bound[static_cast<std::size_t>(code)](fromHelp);
          if (r == 1) result = 1;
          if (r >= 15) next = r;  // a command that returns a key has it dispatched in turn
        }
        break;
    }
    code = next;
  }
  return result;
}

}  // namespace zx::core

#include "core/command_keys.h"

#include "core/program_state.h"
#include "emulation/emulator.h"
#include "screen/console.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::core {

bool doorwayMode = false;
bool scriptRunning = false;

namespace {

void SendCursorKey(char final) {
  const char text[4] = {27, emulation::cursorKeyMode ? 'O' : '[', final, 0};
  serial::SendText(text);
}

}  // namespace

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

int DispatchCommand(const screen::KeyBuffer& key, bool /*fromHelp*/) {
  const std::uint8_t code = key.code();
  if (doorwayMode && code != screen::keycode::kCtrlDown && code != screen::keycode::kDoorwayAlt) {
    serial::PortPutByte(key.character() == 27 ? 0 : key.character());
    serial::PortPutByte(code);
    return 0;
  }
  const bool vt = emulation::emulationMode != emulation::kAnsi;
  switch (code) {
    case screen::keycode::kShiftTab: serial::SendText("\x1bOx"); return 0;
    case screen::keycode::kAltQ: serial::HangUp(); return 0;
    case screen::keycode::kAltX: ExitCommand(); return 0;
    case screen::keycode::kHome: serial::SendText("\x1b[H"); return 0;
    case screen::keycode::kUp: SendCursorKey('A'); return 0;
    case screen::keycode::kLeft: SendCursorKey('D'); return 0;
    case screen::keycode::kRight: SendCursorKey('C'); return 0;
    case screen::keycode::kDown: SendCursorKey('B'); return 0;
    case screen::keycode::kEnd: serial::SendText("\x1bOR"); return 0;
    case screen::keycode::kPgUp: if (vt) serial::SendText("\x1bOr"); return 0;
    case screen::keycode::kPgDn: if (vt) serial::SendText("\x1bOq"); return 0;
    case screen::keycode::kIns: serial::SendText("\x1bOn"); return 0;
    case screen::keycode::kDel: serial::PortPutByte(127); return 0;
    case screen::keycode::kCtrlEnd: serial::SendText("\x1bOS"); return 0;
    case screen::keycode::kNul: serial::PortPutByte(0); return 0;
    default: return 0;
  }
}

}  // namespace zx::core

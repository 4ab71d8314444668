// libFuzzer target: any bytes through EmulateChar in every emulation. After every byte the cursor must
// be on the screen, and the whole input must finish (no hang). Built by the ZX_FUZZ option.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/config_record.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "serial/uart_driver.h"

namespace {

zx::pc::VirtualClock& Clock() {
  static zx::pc::VirtualClock clock;
  return clock;
}

// COM1 open on a line that takes and drops everything: the emulator's answers go nowhere.
zx::host::Workstation& Station() {
  static zx::pc::UnattachedLine line;
  static zx::host::Workstation station(Clock(), &Clock());
  static const bool opened = [] {
    station.AttachPort(1, &line, zx::pc::Uart::Chip::k16550A);
    zx::pc::SetCurrentMachine(&station.machine());
    zx::serial::PortOpen();
    return true;
  }();
  (void)opened;
  return station;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx;
  pc::SetCurrentMachine(&Station().machine());
  pc::bios::SetVideoMode(3);
  if (size == 0) return 0;
  // The first byte picks the emulation and a few settings.
  emulation::SetMode(static_cast<std::uint8_t>(data[0] % 3));
  config::derived.autoLinefeed = (data[0] & 4) != 0;
  config::derived.autoWrap = (data[0] & 8) == 0;
  config::settings.EQ = (data[0] & 16) ? "answer" : "";
  config::settings.MM = (data[0] & 32) ? "TRUE" : "FALSE";
  emulation::state.terminalRows = (data[0] & 64) ? 25 : 24;
  emulation::ResetEmulation();
  screen::SetTextWindow(1, 1, 80, emulation::TerminalRows());
  screen::ClearWindow();
  for (std::size_t i = 1; i < size; ++i) {
    emulation::EmulateChar(data[i]);
    int column, row;
    pc::bios::GetCursorPosition(column, row);
    const screen::TextWindow w = screen::textWindow();
    if (column < 0 || column >= 80 || row < 0 || row >= emulation::TerminalRows() || w.bottom > emulation::TerminalRows())
      std::abort();
  }
  return 0;
}

// libFuzzer target: any bytes a host may send, through the whole receive path of the terminal loop: the
// line device, the UART and its handler, RxRing, the emulator with its answers and music, the screen and
// the status line, in virtual time. Every input must be taken from the line to the last byte in a
// bounded number of passes, the cursor must stay on the terminal area, and the status line must
// survive. Built by the ZX_FUZZ option; `make fuzz` runs it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "config/config_record.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "emulation/music.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/line_device.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace {

// A host on the line: what the input holds is received, what the terminal answers is counted.
class HostLine final : public zx::pc::LineDevice {
 public:
  void SetLineSettings(const zx::pc::LineSettings&) override {}
  void SetModemControl(const zx::pc::ModemControlLines&) override {}
  zx::pc::ModemStatusLines ModemStatus() const override { return {true, true, false, true}; }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    std::size_t n = 0;
    while (n < into.size() && !incoming.empty()) {
      into[n++] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  bool ReceivePending() const override { return !incoming.empty(); }
  bool CanTransmit() const override { return true; }
  void Transmit(std::uint8_t) override { ++answered; }

  std::deque<std::uint8_t> incoming;
  std::size_t answered = 0;
};

zx::pc::VirtualClock& Clock() {
  static zx::pc::VirtualClock clock;
  return clock;
}

HostLine& Line() {
  static HostLine line;
  return line;
}

zx::host::Workstation& Station() {
  using namespace zx;
  static host::Workstation station(Clock(), &Clock());
  static const bool ready = [] {
    station.AttachPort(1, &Line(), pc::Uart::Chip::k16550A);
    pc::SetCurrentMachine(&station.machine());
    pc::bios::SetVideoMode(3);
    core::automationPending = false;
    core::quiet = false;
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::InitWindows();
    serial::PortOpen();
    core::terminal.running = true;
    core::terminal.lastCarrier = true;
    core::ResetTerminalScreen();
    return true;
  }();
  (void)ready;
  return station;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "receive path: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zx;
  pc::SetCurrentMachine(&Station().machine());
  if (size == 0) return 0;
  // The first byte picks the emulation and the settings the received text meets.
  emulation::SetMode(static_cast<std::uint8_t>(data[0] % 3));
  config::derived.autoLinefeed = (data[0] & 4) != 0;
  config::derived.autoWrap = (data[0] & 8) == 0;
  config::settings.EQ = (data[0] & 16) ? "answer" : "";
  config::settings.MM = (data[0] & 32) ? "TRUE" : "FALSE";
  core::terminal.splitScreen = (data[0] & 64) != 0;
  core::quiet = (data[0] & 128) != 0;
  emulation::ResetMusic();
  core::ResetTerminalScreen();

  HostLine& line = Line();
  line.incoming.assign(data + 1, data + size);
  // The main loop as the program runs it. A pass that finds something takes a byte at least, so a
  // bounded number of passes must empty the line; then a few idle ones find nothing more.
  std::size_t passes = 0;
  for (int quiet = 0; quiet < 3;) {
    if (core::TerminalStep(true)) {
      quiet = 0;
    } else {
      core::IdleWait();
      ++quiet;
    }
    if (++passes > 2 * size + 16) Fail("the line was not emptied");
  }
  if (!line.incoming.empty() || serial::RxCount() != 0) Fail("received bytes left unshown");
  Station().machine().speaker().ClearTones();  // kept for tests; a long run would pile them up

  int column, row;
  pc::bios::GetCursorPosition(column, row);
  if (column < 0 || column >= 80 || row < 0 || row >= 25) Fail("cursor off the screen");
  const screen::TextWindow w = screen::textWindow();
  if (w.left < 1 || w.right > 80 || w.top < 1 || w.bottom > emulation::TerminalRows() || w.left > w.right ||
      w.top > w.bottom)
    Fail("text window outside the terminal area");
  return 0;
}

// A virtual PC in virtual time with the emulator on its terminal area (rows 1..24, colours 7 on 0), the
// answers sent to the line through COM1 (Sent), the printed bytes on the machine's printer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/config_record.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "emulation/music.h"
#include "harness/scripted_line.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "serial/uart_driver.h"

namespace zx::testing {

class EmulatorTest : public ::testing::Test {
 protected:
  // What the emulator sent to the line (its answers), accumulated until ClearSent.
  std::string Sent() {
    sent_ += line_.TakeSent();
    return sent_;
  }
  void ClearSent() {
    Sent();
    sent_.clear();
  }
  // What reaches the copies of shown text (capture, log printer): the log printer is turned on and
  // the printer read back.
  void WatchShownText() {
    core::terminal.logPrinter = true;
    machine().printer().ClearPrinted();
  }
  std::string Captured() { return machine().printer().printed(); }
  // Virtual time since the set-up (opening the port takes some).
  static pc::Micros Elapsed() { return pc::Now() - start_; }

  void SetUp() override {
    pc::SetCurrentMachine(&station_.machine());
    pc::bios::SetVideoMode(3);
    config::settings = config::ConfigRecord{};
    config::derived = config::DerivedSettings{};
    core::terminal.logPrinter = false;
    // COM1 open on a scripted line: the emulator's answers go out through the serial driver.
    line_.clock = &clock_;
    station_.AttachPort(1, &line_, pc::Uart::Chip::k16550A);
    serial::port = serial::PortState{};
    serial::portSettings = serial::PortSettings{};
    serial::PortOpen();
    line_.TakeSent();
    sent_.clear();
    start_ = pc::Now();
    emulation::SetMode(emulation::kAnsi);
    emulation::state.terminalRows = 24;
    emulation::state.showControls = false;
    emulation::ResetMusic();
    Reset();
  }
  void TearDown() override {
    serial::PortClose();
    core::terminal.logPrinter = false;
    pc::SetCurrentMachine(nullptr);
  }

  // The emulator reset and a cleared terminal area, as the terminal screen reset does.
  void Reset() {
    emulation::ResetEmulation();
    emulation::state.sequence = emulation::Sequence{};
    screen::SetTextWindow(1, 1, 80, emulation::TerminalRows());
    screen::SetColours(config::settings.FG, config::settings.BG);
    screen::ClearWindow();
  }

  static void Feed(std::string_view bytes) {
    for (char c : bytes) emulation::EmulateChar(static_cast<std::uint8_t>(c));
  }
  static std::uint8_t Char(int column, int row) { return static_cast<std::uint8_t>(screen::CellAt(column, row) & 0xFF); }
  static std::uint8_t Attr(int column, int row) { return static_cast<std::uint8_t>(screen::CellAt(column, row) >> 8); }
  static std::string Row(int row) {
    std::string text;
    for (int column = 1; column <= 80; ++column) text += static_cast<char>(Char(column, row));
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
  }
  // The cursor on the screen, 1-based.
  static int ScreenColumn() { return screen::textWindow().left + screen::WhereX() - 1; }
  static int ScreenRow() { return screen::textWindow().top + screen::WhereY() - 1; }
  pc::Machine& machine() { return station_.machine(); }
  pc::VirtualClock& clock() { return clock_; }

 private:
  pc::VirtualClock clock_;
  host::Workstation station_{clock_, &clock_};
  ScriptedLine line_;
  std::string sent_;
  static inline pc::Micros start_ = 0;
};

}  // namespace zx::testing

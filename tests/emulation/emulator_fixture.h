// A virtual PC in virtual time with the emulator on its terminal area (rows 1..24, colours 7 on 0), the
// answers sent to the line kept in `sent`, the printed bytes on the machine's printer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/config_record.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "emulation/music.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::testing {

class EmulatorTest : public ::testing::Test {
 protected:
  static inline std::string sent;
  static inline std::string captured;

  void SetUp() override {
    pc::SetCurrentMachine(&station_.machine());
    pc::bios::SetVideoMode(3);
    config::settings = config::ConfigRecord{};
    config::derived = config::DerivedSettings{};
    sent.clear();
    captured.clear();
    emulation::emulatorHooks = emulation::EmulatorHooks{};
    emulation::emulatorHooks.sendText = [](const char* text) { sent += text; };
    emulation::emulatorHooks.captureChar = [](std::uint8_t c) { captured += static_cast<char>(c); };
    emulation::emulationMode = emulation::kAnsi;
    emulation::terminalRows = 24;
    emulation::showControls = false;
    emulation::ResetMusic();
    Reset();
  }
  void TearDown() override { pc::SetCurrentMachine(nullptr); }

  // The emulator reset and a cleared terminal area, as the terminal screen reset does.
  void Reset() {
    emulation::ResetEmulation();
    emulation::state.sequence = emulation::Sequence{};
    screen::SetTextWindow(1, 1, 80, emulation::terminalRows);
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
};

}  // namespace zx::testing

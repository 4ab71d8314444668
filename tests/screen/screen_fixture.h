// A machine in virtual time for the screen and keyboard tests: direct video, default settings, no
// hooks wired, and keys typed on its keyboard.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "host/term/us_keyboard.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "emulation/emulator_state.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/windows.h"

namespace zx::testing {

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : workstation_(clock_, &clock_) {
    pc::SetCurrentMachine(&workstation_.machine());
    config::settings = config::ConfigRecord{};
    emulation::state.terminalRows = 24;
    screen::biosKeyboard = true;
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::SetTextWindow(1, 1, 80, 25);
    screen::SetColours(7, 0);
    screen::ClearWindow();
    screen::InitWindows();
    while (screen::KeyPending()) screen::ReadKeyCode();
  }
  ~ScreenTest() override {
    screen::WindowCloseAll();
    pc::SetCurrentMachine(nullptr);
  }

  pc::Machine& machine() { return workstation_.machine(); }

  // Queued on the keyboard; the program's reads deliver them.
  void Press(const pc::KeyStroke& stroke) { machine().keyboard().Press(stroke); }
  void Type(std::string_view text) {
    for (char c : text)
      if (auto s = host::StrokeForAscii(static_cast<std::uint8_t>(c))) Press(*s);
  }
  // Lets the machine take every queued scan code (each service point loads one).
  void Deliver() {
    for (int i = 0; i < 64 && machine().keyboard().HasQueued(); ++i) pc::ServicePoint();
    for (int i = 0; i < 4; ++i) pc::ServicePoint();
  }

  static pc::KeyStroke Grey(std::uint8_t scan, bool ctrl = false) { return pc::KeyStroke{scan, true, false, ctrl, false}; }

  // Every cell of the screen.
  static std::vector<std::uint16_t> Cells() {
    std::vector<std::uint16_t> cells;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) cells.push_back(screen::CellAt(col, row));
    return cells;
  }
  static std::string RowText(int row, int from = 1, int to = 80) {
    std::string text;
    for (int col = from; col <= to; ++col) text += static_cast<char>(screen::CellAt(col, row) & 0xFF);
    return text;
  }
  // A screen where every cell differs from its neighbours in character and attribute.
  static void FillPattern() {
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        screen::PutCellAt(col, row, static_cast<std::uint8_t>('!' + (col * 7 + row) % 90),
                          static_cast<std::uint8_t>((col + row * 3) & 0x7F));
  }

  pc::VirtualClock clock_;
  host::Workstation workstation_;
};

}  // namespace zx::testing

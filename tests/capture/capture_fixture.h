// A machine in virtual time for the capture, log and macro tests: default settings, a scratch
// directory as program, capture and log directory, keys typed on its keyboard, a scripted line on COM1.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "capture/capture_buffer.h"
#include "capture/log_file.h"
#include "capture/macros.h"
#include "config/config_record.h"
#include "core/sounds.h"
#include "foundation/program_dir.h"
#include "harness/scripted_line.h"
#include "host/term/us_keyboard.h"
#include "host/workstation.h"
#include "pc/pc.h"
#include "pc/dos_test_support.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::testing {

class CaptureFixture : public ::testing::Test {
 protected:
  explicit CaptureFixture(pc::DateTime start = pc::DateTime{2026, 12, 22, 12, 0, 0, 0, 2})
      : clock_(start), workstation_(clock_, &clock_) {
    workstation_.AttachPort(1, &line_, pc::Uart::Chip::k16550A);
    // The program's screen, keyboard and port functions work on the current machine, so it has to
    // be set before the calls below.
    pc::SetCurrentMachine(&workstation_.machine());
    core::quiet = true;  // the reporters' bells would only add tones
    // The settings are global and outlive a test. Tests change values such as CL and DM, so each
    // one begins from a fresh record.
    config::settings = config::ConfigRecord{};
    // The program is given the scratch directory as a DOS path, while Host and the file helpers
    // below use the host's own path to the same place.
    dosDir_ = workstation_.machine().dos().HostToDos(dir_.path());
    config::settings.CP = dosDir_;
    config::settings.LO = dosDir_;
    foundation::programDir = dosDir_;
    screen::biosKeyboard = true;
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::SetTextWindow(1, 1, 80, 25);
    screen::SetColours(7, 0);
    screen::ClearWindow();
    screen::InitWindows();
    while (screen::KeyPending()) screen::ReadKeyCode();
    capture::ResetCapture();
    capture::ResetMacros();
    capture::CloseLog();
  }
  // Windows and files are closed while the machine is still current. The pointer is cleared last,
  // before the members, and the machine with them, are destroyed.
  ~CaptureFixture() override {
    capture::CloseLog();
    capture::ResetMacros();
    capture::ResetCapture();
    screen::WindowCloseAll();
    core::quiet = false;
    pc::SetCurrentMachine(nullptr);
  }

  pc::Machine& machine() { return workstation_.machine(); }
  void Press(const pc::KeyStroke& stroke) { machine().keyboard().Press(stroke); }
  // Queued on the keyboard; the program's reads deliver them.
  void Type(std::string_view text) {
    // A character that no key stroke can produce is left out without an error.
    for (char c : text)
      if (auto s = host::StrokeForAscii(static_cast<std::uint8_t>(c))) Press(*s);
  }
  // Goes straight to the capture, past the line and the screen, so nothing is displayed and no key
  // is read.
  void Feed(std::string_view text) {
    for (char c : text) capture::CaptureChar(static_cast<std::uint8_t>(c));
  }

  std::string Host(const std::string& name) const { return dir_ / name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Host(name)); }
  std::string Read(const std::string& name) const {
    // A missing file reads as an empty text; Exists tells the two apart.
    std::ifstream in(Host(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void Write(const std::string& name, std::string_view text) const {
    std::ofstream(Host(name), std::ios::binary) << text;
  }
  static std::string ScreenRow(int row) {
    std::string text;
    // The low byte of a cell is its character; the rest is masked off.
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(screen::CellAt(col, row) & 0xFF);
    return text;
  }

  ScratchDir dir_;
  pc::VirtualClock clock_;
  ScriptedLine line_;
  // Declared after the clock and the line it uses, so it is destroyed before them.
  host::Workstation workstation_;
  std::string dosDir_;
};

}  // namespace zx::testing

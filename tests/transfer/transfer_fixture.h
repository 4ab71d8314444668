// A machine in virtual time with COM1 open on a scripted line and the default settings: for the
// framing, sender and receiver tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/config_record.h"
#include "config/window_texts.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "harness/scripted_line.h"
#include "host/workstation.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"
#include "transfer/framing.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line.clock = &clock;
    line.status.dcd = true;
    station.AttachPort(1, &line, pc::Uart::Chip::k16550A);
    pc::SetCurrentMachine(&station.machine());
    // Window texts an earlier test of this process loaded lived in that test's machine.
    for (char*& text : config::windowTexts) text = nullptr;
    config::settings = config::ConfigRecord{};
    serial::port = serial::PortState{};
    serial::portSettings = serial::PortSettings{};
    core::quiet = true;
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::SetTextWindow(1, 1, 80, 25);
    screen::ClearWindow();
    screen::InitWindows();
    serial::port.portRate = serial::port.connectRate = 115200;
    serial::PortOpen();
    line.TakeSent();
    transfer::ResetTransferMode();
    transfer::tally = transfer::TransferTally{};
    transfer::tally.unattended = true;
    core::terminal.transferCarrier = true;
  }
  void TearDown() override {
    serial::PortClose();
    pc::SetCurrentMachine(nullptr);
    core::quiet = false;
    transfer::ResetTransferMode();
    // The next test of the same process may run the program with a user at the keyboard.
    transfer::tally = transfer::TransferTally{};
  }

  static std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
  }

  pc::VirtualClock clock;
  host::Workstation station{clock, &clock};
  ScriptedLine line;
};

}  // namespace zx::testing

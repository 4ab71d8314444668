// What the transfer tests run the protocols on: a machine in virtual time with COM1 open, and the far
// end of the line as a scripted peer. Free of gtest, for the libFuzzer target too.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string_view>

#include "config/config_record.h"
#include "config/window_texts.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "host/workstation.h"
#include "pc/clock.h"
#include "pc/line_device.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"
#include "transfer/framing.h"
#include "transfer/send_files.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {

// The far end of the line: carrier and handshake up, and what it says waits for the program to take
// it. What the program sends (Transmit) is for each peer to answer.
class PeerLine : public pc::LineDevice {
 public:
  void Say(std::string_view bytes) { said_.insert(said_.end(), bytes.begin(), bytes.end()); }
  void Say(std::uint8_t b) { said_.push_back(b); }

  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines&) override {}
  pc::ModemStatusLines ModemStatus() const override { return {true, true, false, true}; }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    std::size_t n = 0;
    while (n < into.size() && !said_.empty()) {
      into[n++] = said_.front();
      said_.pop_front();
    }
    return n;
  }
  bool ReceivePending() const override { return !said_.empty(); }
  bool CanTransmit() const override { return true; }

 private:
  std::deque<std::uint8_t> said_;
};

// COM1 open on `line` at 115200 with the default settings, the program quiet and a transfer
// unattended, on a machine of its own that is the current one until this goes.
class TransferMachine {
 public:
  TransferMachine(pc::VirtualClock& clock, pc::LineDevice& line) : station_(clock, &clock) {
    station_.AttachPort(1, &line, pc::Uart::Chip::k16550A);
    pc::SetCurrentMachine(&station_.machine());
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
    transfer::ResetTransferMode();
    transfer::tally = transfer::TransferTally{};
    transfer::tally.unattended = true;
  }
  // The next test of the same process may run the program with a user at the keyboard.
  ~TransferMachine() {
    serial::PortClose();
    transfer::ResetTransferMode();
    transfer::sendList.clear();
    transfer::tally = transfer::TransferTally{};
    core::quiet = false;
    pc::SetCurrentMachine(nullptr);
  }
  TransferMachine(const TransferMachine&) = delete;
  TransferMachine& operator=(const TransferMachine&) = delete;

 private:
  host::Workstation station_;
};

}  // namespace zx::testing

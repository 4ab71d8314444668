// Feeding arbitrary bytes to the receiver as a sender would: a line that lets out the next piece of
// the input each time the receiver sends something (a request or a reply). Shared by the seeded
// driver (receiver_fuzz_test.cpp) and the libFuzzer target (fuzz_receiver.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string>

#include "pc/line_device.h"
#include "config/config_record.h"
#include "config/window_texts.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "host/workstation.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"
#include "transfer/framing.h"
#include "transfer/receive_files.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {

class AnsweringLine final : public pc::LineDevice {
 public:
  explicit AnsweringLine(std::span<const std::uint8_t> input) : input_(input.begin(), input.end()) {}
  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines&) override {}
  pc::ModemStatusLines ModemStatus() const override { return {true, true, false, !input_.empty() || !ready_.empty()}; }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    std::size_t n = 0;
    while (n < into.size() && !ready_.empty()) {
      into[n++] = ready_.front();
      ready_.pop_front();
    }
    return n;
  }
  bool ReceivePending() const override { return !ready_.empty(); }
  bool CanTransmit() const override { return true; }
  // Each byte the receiver sends lets out a piece of the input: its first byte says how long (1..256).
  void Transmit(std::uint8_t) override {
    if (input_.empty()) return;
    std::size_t length = std::size_t{input_.front()} + 1;
    input_.pop_front();
    while (length-- > 0 && !input_.empty()) {
      ready_.push_back(input_.front());
      input_.pop_front();
    }
  }

 private:
  std::deque<std::uint8_t> input_;
  std::deque<std::uint8_t> ready_;
};

// Runs one receive of protocol `letter` into `dir` (which must end in '/') on a fresh machine in
// virtual time, with `input` as what the sender sends.
inline void ReceiveFromBytes(char letter, std::span<const std::uint8_t> input, const std::filesystem::path& dir) {
  pc::VirtualClock clock;
  host::Workstation station{clock, &clock};
  AnsweringLine line(input);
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
  screen::InitWindows();
  serial::port.portRate = serial::port.connectRate = 115200;
  serial::PortOpen();
  transfer::tally = transfer::TransferTally{};
  transfer::tally.unattended = true;
  transfer::ResetTransferMode();
  transfer::ApplyPreset(letter, true);
  const std::string spec = transfer::mode.batch ? dir.string() : (dir / "single.bin").string();
  transfer::ReceiveFiles(spec);
  serial::PortClose();
  transfer::ResetTransferMode();
  transfer::tally = transfer::TransferTally{};
  pc::SetCurrentMachine(nullptr);
}

}  // namespace zx::testing

// A line peer for tests: what the program sends is collected, what the test gives is received, and the
// modem-status lines are set by the test.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "pc/clock.h"
#include "pc/line_device.h"

namespace zx::testing {

class ScriptedLine final : public pc::LineDevice {
 public:
  void SetLineSettings(const pc::LineSettings& s) override { settings = s; ++settingsChanges; }
  void SetModemControl(const pc::ModemControlLines& lines) override { control = lines; }
  pc::ModemStatusLines ModemStatus() const override {
    pc::ModemStatusLines s = status;
    if (clock != nullptr && clock->Now() >= carrierBackAt) s.dcd = true;
    return s;
  }
  std::size_t Receive(std::span<std::uint8_t> into) override {
    std::size_t n = 0;
    while (n < into.size() && !incoming.empty()) {
      into[n++] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  bool ReceivePending() const override { return !incoming.empty(); }
  bool CanTransmit() const override {
    return acceptsBytes && (clock == nullptr || clock->Now() >= blockedUntil);
  }
  void Transmit(std::uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  bool Direct() const override { return direct; }

  void Give(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
  std::string TakeSent() { return std::exchange(sent, {}); }

  bool direct = false;
  pc::LineSettings settings;
  int settingsChanges = 0;
  pc::ModemControlLines control;
  pc::ModemStatusLines status{true, true, false, false};  // CTS and DSR up, no carrier
  std::deque<std::uint8_t> incoming;
  std::string sent;
  bool acceptsBytes = true;
  // With a clock: the line takes no bytes before this time (a peer holding us off).
  const pc::Clock* clock = nullptr;
  pc::Micros blockedUntil = 0;
  // With a clock: carrier comes up by itself at this time.
  pc::Micros carrierBackAt = pc::kNever;
};

}  // namespace zx::testing

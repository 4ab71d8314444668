// `noise:SEED:RATE:SPEC`: the line SPEC with damage, for tests and for watching a protocol recover.
// Each byte in either direction meets, with probability RATE, one of four faults chosen at random:
// a flipped bit, a drop, a duplicate, or a burst of 2 to 16 random bytes in its place. SEED makes a
// run repeatable.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>

#include "pc/line_device.h"

namespace zx::host {

struct NoiseCounts {
  long flipped = 0, dropped = 0, duplicated = 0, bursts = 0;
};

class NoiseLine final : public pc::LineDevice {
 public:
  NoiseLine(std::unique_ptr<pc::LineDevice> inner, std::uint64_t seed, double rate);

  void SetLineSettings(const pc::LineSettings& s) override { inner_->SetLineSettings(s); }
  void SetModemControl(const pc::ModemControlLines& lines) override { inner_->SetModemControl(lines); }
  pc::ModemStatusLines ModemStatus() const override { return inner_->ModemStatus(); }
  bool ModemStatusFollowsHost() const override { return inner_->ModemStatusFollowsHost(); }
  std::size_t Receive(std::span<std::uint8_t> into) override;
  bool ReceivePending() const override { return !incoming_.empty() || inner_->ReceivePending(); }
  bool CanTransmit() const override;
  void Transmit(std::uint8_t byte) override;

  const NoiseCounts& counts() const { return counts_; }

 private:
  // The byte as it arrives after the noise, appended to `out`.
  void Damage(std::uint8_t byte, std::deque<std::uint8_t>& out);
  void Flush();

  std::unique_ptr<pc::LineDevice> inner_;
  std::mt19937_64 random_;
  double rate_;
  std::deque<std::uint8_t> incoming_, outgoing_;
  NoiseCounts counts_;
};

// Parses "SEED:RATE:SPEC" (RATE a probability 0..1, as 1e-3 or 0.001); false with `error`.
bool ParseNoiseSpec(const std::string& text, std::uint64_t& seed, double& rate, std::string& inner, std::string& error);

}  // namespace zx::host

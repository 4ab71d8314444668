// Feeding arbitrary bytes to the receiver as a sender would: a line that lets out the next piece of
// the input each time the receiver sends something (a request or a reply). Shared by the seeded
// driver (receiver_fuzz_test.cpp) and the libFuzzer target (fuzz_receiver.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string>

#include "pc/clock.h"
#include "transfer/receive_files.h"
#include "transfer/transfer_machine.h"
#include "transfer/transfer_mode.h"

namespace zx::testing {

class AnsweringLine final : public PeerLine {
 public:
  explicit AnsweringLine(std::span<const std::uint8_t> input) : input_(input.begin(), input.end()) {}
  // The carrier goes once everything is out, which ends the receive.
  pc::ModemStatusLines ModemStatus() const override { return {true, true, false, !input_.empty() || ReceivePending()}; }
  // Each byte the receiver sends lets out a piece of the input: its first byte says how long (1..256).
  void Transmit(std::uint8_t) override {
    if (input_.empty()) return;
    std::size_t length = std::size_t{input_.front()} + 1;
    input_.pop_front();
    while (length-- > 0 && !input_.empty()) {
      Say(input_.front());
      input_.pop_front();
    }
  }

 private:
  std::deque<std::uint8_t> input_;
};

// Runs one receive of protocol `letter` into `dir` (which must end in '/') on a fresh machine in
// virtual time, with `input` as what the sender sends.
inline void ReceiveFromBytes(char letter, std::span<const std::uint8_t> input, const std::filesystem::path& dir) {
  pc::VirtualClock clock;
  AnsweringLine line(input);
  TransferMachine machine(clock, line);
  transfer::ApplyPreset(letter, true);
  const std::string spec = transfer::mode.batch ? dir.string() : (dir / "single.bin").string();
  transfer::ReceiveFiles(spec);
}

}  // namespace zx::testing

// A machine in virtual time with COM1 open on a scripted line and the default settings: for the
// framing, sender and receiver tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/terminal_loop.h"
#include "harness/scripted_line.h"
#include "pc/clock.h"
#include "transfer/transfer_machine.h"

namespace zx::testing {

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line.clock = &clock;
    line.status.dcd = true;
    machine.emplace(clock, line);
    line.TakeSent();
    core::terminal.transferCarrier = true;
  }
  void TearDown() override { machine.reset(); }

  static std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
  }

  pc::VirtualClock clock;
  ScriptedLine line;
  std::optional<TransferMachine> machine;
};

}  // namespace zx::testing

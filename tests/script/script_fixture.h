// Scripts run by the whole program in virtual time: a script file is written into the program
// directory, started with Alt-3 (or from the command line), and what it sends and shows is read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_keys.h"
#include "harness/program_harness.h"
#include "script/interpreter.h"

namespace zx::script::testing {

class ScriptProgram {
 public:
  explicit ScriptProgram(std::vector<std::string> args = {}, const std::string& config = "") {
    zx::testing::HarnessOptions options;
    options.args = std::move(args);
    h_ = std::make_unique<zx::testing::ProgramHarness>(options);
    std::ofstream(h_->programDir() + "/ZX.CNF", std::ios::binary) << config;
  }

  zx::testing::ProgramHarness& h() { return *h_; }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(h_->programDir() + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(h_->programDir() + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(h_->programDir() + "/" + name); }

  void Start() {
    h_->Start();
    h_->line().TakeSent();
  }

  // Alt-3 and the script's name; returns once the script is running (or has already ended).
  void Begin(const std::string& name) {
    h_->PressAlt('3');
    h_->Type(name + "\r");
  }
  bool Running() { return core::scriptRunning; }
  // Runs until the script has ended (or `budget` of virtual time passed); true when it ended.
  bool Finish(pc::Micros budget = 120 * pc::kSecond) {
    return h_->RunUntil([this] { return !core::scriptRunning; }, budget, 50 * pc::kMillisecond);
  }
  // Writes T.SCR, runs it to its end and returns what it sent.
  std::string Run(const std::string& text, pc::Micros budget = 120 * pc::kSecond) {
    Write("T.SCR", text);
    Begin("T");
    EXPECT_TRUE(Finish(budget)) << h_->Screen();
    return Sent();
  }
  std::string Sent() {
    sent_ += h_->line().TakeSent();
    return std::exchange(sent_, {});
  }
  // What was sent so far stays for the next Sent().
  bool WaitSent(const std::string& text, pc::Micros budget = 60 * pc::kSecond) {
    return h_->RunUntil([&] {
      sent_ += h_->line().TakeSent();
      return sent_.find(text) != std::string::npos;
    }, budget);
  }
  void Receive(const std::string& text) {
    h_->line().Give(text);
    h_->RunFor(50 * pc::kMillisecond);
  }

 private:
  std::unique_ptr<zx::testing::ProgramHarness> h_;
  std::string sent_;
};

}  // namespace zx::script::testing

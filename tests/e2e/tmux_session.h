// The real binary in a real terminal: a detached tmux session of 80x25, keys sent with send-keys and
// the screen read with capture-pane.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/run_command.h"

namespace zx::e2e {

inline bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class TmuxSession {
 public:
  // `command` runs in the session's shell; its exit code is printed as "EXIT=<code>" afterwards.
  explicit TmuxSession(const std::string& command, int columns = 80, int rows = 25)
      : name_("zx-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
    const std::string shell = command + "; echo EXIT=$?; sleep 600";
    RunCommand("tmux -L " + name_ + " new-session -d -s " + name_ + " -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " \"" + Escape(shell) + "\" 2>&1");
  }
  ~TmuxSession() { RunCommand("tmux -L " + name_ + " kill-server 2>/dev/null"); }

  const std::string& Name() const { return name_; }  // the server and session name, for tmux commands
  std::string Screen() const { return RunCommand("tmux -L " + name_ + " capture-pane -p -t " + name_); }
  // The screen with its colours as SGR sequences.
  std::string ColouredScreen() const { return RunCommand("tmux -L " + name_ + " capture-pane -e -p -t " + name_); }
  void SendKeys(const std::string& keys) const {
    RunCommand("tmux -L " + name_ + " send-keys -t " + name_ + " " + keys);
  }
  void SendLiteral(const std::string& text) const {
    RunCommand("tmux -L " + name_ + " send-keys -l -t " + name_ + " '" + text + "'");
  }
  // The phone directory opens after the start-up screen; Esc leaves it for terminal mode.
  bool LeaveDirectory() const {
    if (!WaitFor("Phone Dir:")) return false;
    SendKeys("Escape");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (Screen().find("Phone Dir:") == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool WaitFor(const std::string& text, int timeoutMs = 15000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  static std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out;
  }
  static inline int counter_ = 0;
  std::string name_;
};

// A test with a fresh program directory of its own, removed afterwards; skipped without tmux.
class FreshProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/zx-e2e-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // The program started in that directory, which is also its ZXPATH.
  std::string Command(const std::string& args) const {
    return "cd " + dir_ + " && TERM=xterm-256color ZXPATH=" + dir_ + " " + ZX_BINARY + " " + args;
  }
  std::string dir_;
};

}  // namespace zx::e2e

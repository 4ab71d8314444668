// The whole program in virtual time with a phone directory written beforehand, on a scripted line (a
// modem that answers what the test says) or the built-in modem against local servers.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "directory/directory_fixture.h"
#include "directory/phone_directory.h"
#include "core/program_state.h"
#include "harness/program_harness.h"
#include "host/term/us_keyboard.h"
#include "pc/keyboard_controller.h"

namespace zx::directory::testing {

inline DirEntry Board(const std::string& name, const std::string& phone, bool marked = false) {
  DirEntry e;
  PrepareNewEntry(e);
  SetBaud(e, 2400);
  SetText(e.name, name.c_str());
  SetText(e.phone, phone.c_str());
  e.mark = marked ? kMarked : kUnmarked;
  return e;
}

inline DirEntry Free() {
  DirEntry e;
  MakeFree(e);
  return e;
}

class DirectoryProgram {
 public:
  // `config`: ZX.CNF lines ("KEY=value\r\n"); `com1`: "scripted" or "modem".
  DirectoryProgram(const std::vector<DirEntry>& entries, const std::string& config, const std::string& com1 = "scripted",
                   std::vector<std::string> args = {}) {
    zx::testing::HarnessOptions options;
    options.com1 = com1;
    options.directoryAtStart = true;
    options.args = std::move(args);
    program_ = std::make_unique<zx::testing::ProgramHarness>(options);
    std::ofstream(program_->programDir() + "/ZX.CNF", std::ios::binary) << config;
    WriteDirectory(entries);
  }

  // The program ends from terminal mode: the screens a test left open are left with Esc first.
  ~DirectoryProgram() {
    for (int i = 0; i < 6 && !program_->finished(); ++i) {
      if (!program_->ScreenContains("Phone Dir:") && !program_->ScreenContains("Redial Every") &&
          !program_->ScreenContains("Circular Dialing") && !program_->ScreenContains("Call Progress"))
        break;
      Esc();
      program_->RunFor(10 * pc::kSecond);
    }
  }

  zx::testing::ProgramHarness& operator*() { return *program_; }
  zx::testing::ProgramHarness* operator->() { return program_.get(); }

  std::string DirPath(const std::string& name = "ZX.DIR") const { return program_->programDir() + "/" + name; }
  void WriteDirectory(const std::vector<DirEntry>& entries, const std::string& name = "ZX.DIR") const {
    Bytes file = Header();
    for (const DirEntry& e : entries) file += EntryBytes(e);
    std::ofstream(DirPath(name), std::ios::binary) << file;
  }
  Bytes File(const std::string& name = "ZX.DIR") const {
    std::ifstream in(DirPath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Entry n (1-based) as the file holds it now.
  DirEntry Entry(int n) const {
    const Bytes file = File();
    DirEntry e;
    MakeFree(e);
    const std::size_t at = 128 + static_cast<std::size_t>(n - 1) * 256;
    if (file.size() >= at + 256) std::memcpy(&e, file.data() + at, 256);
    return e;
  }
  int EntryCount() const { return static_cast<int>((File().size() - 128) / 256); }

  bool WaitFor(const std::string& text, pc::Micros budget = 20 * pc::kSecond) {
    return program_->RunUntil([&] { return program_->ScreenContains(text); }, budget);
  }
  // Collects what the program sends until `text` is in it; keeps the rest for later calls.
  bool WaitSent(const std::string& text, pc::Micros budget = 20 * pc::kSecond) {
    return program_->RunUntil([&] {
      sent_ += program_->line().TakeSent();
      return sent_.find(text) != std::string::npos;
    }, budget);
  }
  std::string& sent() {
    sent_ += program_->line().TakeSent();
    return sent_;
  }

  void Key(std::uint8_t scan, bool extended = true) {
    pc::KeyStroke k;
    k.scanCode = scan;
    k.extended = extended;
    program_->Press(k);
  }
  void Enter() { program_->Type("\r"); }
  void Esc() { program_->Type("\x1b"); }

 private:
  std::unique_ptr<zx::testing::ProgramHarness> program_;
  std::string sent_;
};

}  // namespace zx::directory::testing

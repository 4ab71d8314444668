// A machine in virtual time with COM1 open on a scripted line, the default settings, and the screen in
// direct video: for the modem-control tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture/log_file.h"
#include "config/config_record.h"
#include "core/sounds.h"
#include "harness/scripted_line.h"
#include "host/workstation.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::testing {

// The scripted line, with the times at which DTR changed.
class DtrWatchingLine final : public pc::LineDevice {
 public:
  // Keeps references only, so the inner line and the clock must outlive this object.
  DtrWatchingLine(ScriptedLine& inner, const pc::Clock& clock) : inner_(inner), clock_(clock) {}
  void SetLineSettings(const pc::LineSettings& s) override { inner_.SetLineSettings(s); }
  void SetModemControl(const pc::ModemControlLines& lines) override {
    // Records a change of level, not every call: setting other control lines while DTR stays put
    // adds nothing. The first call is recorded whatever its level, having nothing to compare with.
    if (dtrChanges.empty() || dtrChanges.back().second != lines.dtr) dtrChanges.emplace_back(clock_.Now(), lines.dtr);
    inner_.SetModemControl(lines);
  }
  pc::ModemStatusLines ModemStatus() const override { return inner_.ModemStatus(); }
  std::size_t Receive(std::span<std::uint8_t> into) override { return inner_.Receive(into); }
  bool ReceivePending() const override { return inner_.ReceivePending(); }
  bool CanTransmit() const override { return inner_.CanTransmit(); }
  void Transmit(std::uint8_t byte) override {
    // The hook runs before the byte is passed on, so a test sees the state at the moment of
    // sending. Calling an empty std::function would throw, hence the check.
    if (onTransmit) onTransmit(byte);
    inner_.Transmit(byte);
  }

  // Time of the change and the new level, true for DTR up.
  std::vector<std::pair<pc::Micros, bool>> dtrChanges;
  std::function<void(std::uint8_t)> onTransmit;  // sees each byte as the UART sends it

 private:
  ScriptedLine& inner_;
  const pc::Clock& clock_;
};

// The UART sends through watched, which passes everything on to line; tests script the modem's
// answers on line and read what was sent from it.
class ModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line.clock = &clock;
    line.status.dcd = true;
    station.AttachPort(1, &watched, pc::Uart::Chip::k16550A);
    pc::SetCurrentMachine(&station.machine());
    // These are globals that outlive a test, so each test starts by putting them back to their
    // defaults.
    config::settings = config::ConfigRecord{};
    serial::port = serial::PortState{};
    serial::portSettings = serial::PortSettings{};
    serial::call = serial::CallState{};
    // Log entries go to ZX.LOG in a directory of the test's own.
    char dir[] = "/tmp/zx-modem-log-XXXXXX";
    // mkdtemp writes the final name into its argument, which therefore has to be a writable array
    // and not a string literal.
    ASSERT_NE(::mkdtemp(dir), nullptr);
    logDir_ = dir;
    config::settings.LG = "TRUE";
    config::settings.LO = "C:" + logDir_;
    // The log setting takes a DOS path, so /tmp/x becomes C:\tmp\x, while logDir_ keeps the host
    // form for reading the file back.
    std::replace(config::settings.LO.begin(), config::settings.LO.end(), '/', '\\');
    capture::CloseLog();
    logged().Rebase();
    core::quiet = true;
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::SetTextWindow(1, 1, 80, 25);
    screen::ClearWindow();
    screen::InitWindows();
    serial::port.portRate = serial::port.connectRate = 2400;
    serial::PortOpen();
    // Drops anything sent while opening the port, because the tests compare everything sent from
    // here on.
    line.TakeSent();
  }
  // The port is closed while its machine is still current, and the log before its directory is
  // removed.
  void TearDown() override {
    serial::PortClose();
    capture::CloseLog();
    pc::SetCurrentMachine(nullptr);
    core::quiet = false;
    std::filesystem::remove_all(logDir_);
  }

  // The texts of the log entries written since the last clear(), read back from ZX.LOG without their
  // date and time.
  class LogView {
   public:
    // Holds a pointer and not a copy, because the directory name is filled in only later, in
    // SetUp.
    explicit LogView(const std::string* dir) : dir_(dir) {}
    std::size_t size() { return Lines().size(); }
    bool empty() { return Lines().empty(); }
    std::string back() { return Lines().back(); }
    std::string operator[](std::size_t i) { return Lines().at(i); }
    // Moves the starting point and leaves the file alone; indexes then count from the first entry
    // written afterwards.
    void clear() { skip_ += Lines().size(); }
    void Rebase() { skip_ = 0; }

   private:
    // Reads the file anew on each call, so entries show up once they have been written to disk. A
    // log that does not exist yet gives an empty list.
    std::vector<std::string> Lines() {
      std::ifstream in(*dir_ + "/ZX.LOG", std::ios::binary);
      std::vector<std::string> entries;
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.rfind("LOG STARTED: ", 0) == 0) continue;
        entries.push_back(line.size() > 12 ? line.substr(12) : "");  // "MM-DD HH:MM "
      }
      // The min keeps the erase within the list when the log holds fewer entries than were
      // skipped.
      entries.erase(entries.begin(), entries.begin() + static_cast<long>(std::min(skip_, entries.size())));
      return entries;
    }
    const std::string* dir_;
    std::size_t skip_ = 0;
  };
  LogView& logged() { return log_; }
  // Row `row` of the screen without its trailing blanks.
  static std::string ScreenRow(int row) {
    std::string text;
    // A screen cell holds the character in its low byte and the colours above it; only the
    // character is kept, so comparisons ignore colour.
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(screen::CellAt(col, row) & 0xFF);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
  }
  static std::string ScreenText() {
    std::string text;
    for (int row = 1; row <= 25; ++row) text += ScreenRow(row) + "\n";
    return text;
  }

  std::string logDir_;
  LogView log_{&logDir_};
  // The order of these members matters: station and watched take references to the clock, and
  // watched also to line, so those must be built first and destroyed last.
  pc::VirtualClock clock;
  host::Workstation station{clock, &clock};
  ScriptedLine line;
  DtrWatchingLine watched{line, clock};
};

}  // namespace zx::testing

// The whole program against hostile hosts and bad files, in virtual time: floods that would hold the
// keyboard, a line that takes nothing, settings that overflow 16 bits, a full disk, and directories or
// FIFOs where the program's files should be.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/config_record.h"
#include "harness/program_harness.h"
#include "harness/screen_dump.h"
#include "harness/small_tmpfs.h"
#include "pc/dos_test_support.h"
#include "serial/uart_driver.h"

namespace zx::core {
namespace {

using testing::HarnessOptions;
using testing::ProgramHarness;
namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

double Seconds(ProgramHarness& h) { return static_cast<double>(h.clock().Now()) / pc::kSecond; }

// Whatever the host sends, a command key is answered within a second.
TEST(Reliability, NoHostHoldsTheKeyboard) {
  const struct {
    const char* what;
    std::string stream;
    std::string settings;
  } floods[] = {
      {"a run of bells", std::string(10000, '\a'), ""},
      {"a tune of a hundred notes", "\x1b[MFT32L1" + Repeat("CDEFGAB", 15) + "\x0e", ""},
      {"cursor-report requests", Repeat("\x1b[6n", 10000), ""},
      {"answer-back requests", std::string(10000, '\x05'), "EQ=a long answer-back text\r\n"},
      {"tunes and bells in turn", Repeat("\x1b[MFL4CDEFGAB\x0e\a\a", 500), ""},
  };
  for (const auto& flood : floods) {
    ProgramHarness h;
    if (!flood.settings.empty()) WriteFile(h.programDir() + "/ZX.CNF", flood.settings);
    h.Start();
    h.line().Give(flood.stream + "END");
    h.RunFor(2 * pc::kSecond);
    EXPECT_FALSE(h.ScreenContains("END")) << flood.what << ": still going when the key is typed";
    const double typed = Seconds(h);
    h.PressAlt('x');
    EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("Exit Program?"); }, pc::kSecond)) << flood.what;
    EXPECT_LT(Seconds(h) - typed, 1.0) << flood.what;
    h.Type("y");
    EXPECT_TRUE(h.RunUntil([&] { return h.finished(); }, 30 * pc::kSecond)) << flood.what;
  }
}

TEST(Reliability, AKeyEndsATuneOrARunOfBellsAndThenDoesWhatItDoes) {
  for (const std::string& stream : {"\x1b[MFT32L1" + Repeat("CDEFGAB", 15) + "\x0e", std::string(200, '\a')}) {
    ProgramHarness h;
    h.Start();
    h.line().TakeSent();
    h.line().Give(stream + "after");
    h.RunFor(pc::kSecond);
    ASSERT_TRUE(h.machine().speaker().sounding() || !h.machine().speaker().tones().empty()) << "it plays";
    h.Type("x");
    h.RunFor(pc::kSecond);
    EXPECT_EQ(h.line().TakeSent(), "x");
    EXPECT_TRUE(h.ScreenContains("after")) << "the rest of the flood is shown at once";
    h.machine().speaker().ClearTones();
    h.RunFor(5 * pc::kSecond);
    EXPECT_TRUE(h.machine().speaker().tones().empty() && !h.machine().speaker().sounding())
        << "no note of the tune or bell of the run after the key";
    // Once the line has fallen quiet, the next bell sounds again.
    h.line().Give("\a");
    h.RunFor(pc::kSecond);
    EXPECT_FALSE(h.machine().speaker().tones().empty());
  }
}

TEST(Reliability, ASendToALineThatTakesNothingIsDroppedAfterOneTimeOut) {
  ProgramHarness h;
  h.Start();
  h.line().TakeSent();
  h.line().acceptsBytes = false;
  // 300 cursor reports (about 2,400 bytes of answers) for a host that reads nothing.
  h.line().Give(Repeat("\x1b[6n", 300));
  const double start = Seconds(h);
  EXPECT_TRUE(h.RunUntil([&] { return h.line().incoming.empty() && serial::RxCount() == 0; }, 60 * pc::kSecond));
  h.RunFor(pc::kSecond);
  // The ring filled at 10 ms a character, one time-out of 10 s followed, then the rest went at once.
  EXPECT_LT(Seconds(h) - start, 30.0);
  EXPECT_TRUE(h.ScreenContains("The line is not taking data")) << h.Screen();
  EXPECT_EQ(serial::port.sendStalled, 1);
  // Typed keys are dropped at once too, and the commands answer.
  const double typed = Seconds(h);
  h.Type("dropped");
  h.PressAlt('x');
  EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("Exit Program?"); }, pc::kSecond)) << h.Screen();
  EXPECT_LT(Seconds(h) - typed, 1.0);
  h.Type("n");
  // The line takes bytes again: what was queued before the time-out goes, and sending goes on.
  h.line().acceptsBytes = true;
  h.RunFor(pc::kSecond);
  h.Type("z");
  h.RunFor(pc::kSecond);
  EXPECT_EQ(serial::port.sendStalled, 0);
  const std::string sent = h.line().TakeSent();
  EXPECT_EQ(sent.back(), 'z') << sent.size();
  EXPECT_EQ(sent.find("dropped"), std::string::npos);
}

TEST(Reliability, NodeNumbersBeyond16BitsWriteNoRecordFarOut) {
  const struct {
    const char* ln;
    std::uintmax_t size;  // of PID_FILE.BBS afterwards (two records before)
  } cases[] = {
      {"2", 3 * 320}, {"32767", 32768ull * 320}, {"32768", 2 * 320}, {"65535", 2 * 320}, {"99999", 2 * 320},
  };
  for (const auto& c : cases) {
    ProgramHarness h;
    const std::string lanDir = h.programDir() + "/LAN";
    fs::create_directories(lanDir);
    WriteFile(lanDir + "/PID_FILE.BBS", std::string(640, '\0'));
    WriteFile(h.programDir() + "/ZX.CNF",
              "LR=" + h.machine().dos().HostToDos(lanDir) + "\r\nLN=" + c.ln + "\r\n");
    h.Start();
    EXPECT_EQ(fs::file_size(lanDir + "/PID_FILE.BBS"), c.size) << "LN=" << c.ln;
  }
}

TEST(Reliability, BlankerMinutesBeyond16BitsNeverBlank) {
  for (const char* sb : {"32768", "65535", "40000"}) {
    ProgramHarness h;
    WriteFile(h.programDir() + "/ZX.CNF", std::string("SB=") + sb + "\r\n");
    h.Start();
    h.line().Give("remote text");
    h.RunFor(3 * 60 * pc::kSecond);
    EXPECT_TRUE(h.ScreenContains("remote text")) << "SB=" << sb << "\n" << h.Screen();
  }
}

TEST(Reliability, AFullDiskLeavesNoEmptySettingsFileAndSaysSo) {
  zx::testing::SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  fs::copy_file(std::string(ZX_SHIPPED_DIR) + "/ZX.WIN", disk.path() + "/ZX.WIN");
  disk.Fill();
  HarnessOptions options;
  options.programDir = disk.path();
  ProgramHarness h(options);
  h.Start(pc::kSecond);
  EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("ERROR: unable to write"); }, 5 * pc::kSecond)) << h.Screen();
  h.RunFor(10 * pc::kSecond);
  EXPECT_FALSE(fs::exists(disk.path() + "/ZX.CNF")) << fs::file_size(disk.path() + "/ZX.CNF");
  EXPECT_FALSE(fs::exists(disk.path() + "/ZX.$$$"));
  EXPECT_FALSE(h.finished()) << "the program carries on with the defaults";
}

TEST(Reliability, WhatIsNotAFileUnderTheSettingsNameIsReportedAtOnce) {
  for (const bool fifo : {false, true}) {
    ProgramHarness h;
    const std::string cnf = h.programDir() + "/ZX.CNF";
    if (fifo) {
      ASSERT_EQ(::mkfifo(cnf.c_str(), 0666), 0);
    } else {
      fs::create_directory(cnf);
    }
    h.Start(pc::kSecond);
    EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("ERROR: unable to open"); }, 2 * pc::kSecond))
        << (fifo ? "FIFO" : "directory") << "\n" << h.Screen();
    // The message's pause, then the program goes on with the defaults and leaves the name alone.
    EXPECT_TRUE(h.RunUntil([&] { return h.ScreenContains("UART Status"); }, 10 * pc::kSecond)) << h.Screen();
    EXPECT_EQ(fifo ? fs::is_fifo(cnf) : fs::is_directory(cnf), true);
    EXPECT_FALSE(fs::exists(h.programDir() + "/ZX.$$$"));
  }
}

// A FIFO would block the read for ever and a directory would be retried half a minute: each ends the
// start-up at once as a missing ZX.WIN does.
void StartIn(const std::string& dir) {
  HarnessOptions options;
  options.programDir = dir;
  ProgramHarness h(options);
  h.machine().dos().SetTerminateHook(testing::DumpScreenAndExit);
  h.Start(8 * pc::kSecond);
  std::_Exit(0);  // not reached when the program ends itself
}

TEST(Reliability, WhatIsNotAFileUnderTheWindowTextsNameEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool fifo : {false, true}) {
    testing::ScratchDir dir;
    dir.Write("ZX.CNF", "BA=2400\r\n");
    if (fifo) {
      ASSERT_EQ(::mkfifo((dir / "ZX.WIN").c_str(), 0666), 0);
    } else {
      dir.MakeDir("ZX.WIN");
    }
    EXPECT_EXIT(StartIn(dir.path()), ::testing::ExitedWithCode(1), "ERROR cannot find the ZX.WIN file!")
        << (fifo ? "FIFO" : "directory");
  }
}

}  // namespace
}  // namespace zx::core

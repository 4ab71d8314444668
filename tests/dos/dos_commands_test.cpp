/*
 * Runs DOS commands and programs as real child processes and checks what they leave on disk and on
 * the screen. DosCommandsTest drives the Alt-= window of the whole program through the harness,
 * while DirectRunTest calls SpawnProgram and RunDosCommand directly on a Workstation with a real
 * clock. Both map a host directory to a DOS path, so a child's output can be read back with host
 * file calls.
 */
#include "dos/dos_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness/program_harness.h"
#include "host/workstation.h"
#include "pc/clock.h"
#include "foundation/program_dir.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "serial/uart_driver.h"

namespace zx::dos {
namespace {

namespace fs = std::filesystem;
using testing::ProgramHarness;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DosCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.Start();
    dir = h.programDir();
    ASSERT_GE(pc::dos::ChangeDirectory(h.machine().dos().HostToDos(dir.string())), 0);
  }
  // A child runs in real time: give it some.
  bool RunUntilFile(const fs::path& path) {
    // The redirection creates the file before the command has finished, so the file alone is not
    // enough: the window must also have closed, which shows that the program has the screen back.
    return h.RunUntil([&] { return fs::exists(path) && !h.ScreenContains("Execute DOS Command"); },
                      10 * pc::kSecond, 10 * pc::kMillisecond, 5000);
  }
  ProgramHarness h;
  fs::path dir;
};

TEST_F(DosCommandsTest, AltEqualsRunsTheCommandThroughTheInterpreterAndTheTerminalComesBack) {
  h.PressAlt('=');
  EXPECT_TRUE(h.ScreenContains("Execute DOS Command"));
  // The prompt leaves out the drive: C:\tmp\p is shown as \tmp\p>.
  EXPECT_TRUE(h.ScreenContains(h.machine().dos().HostToDos(dir.string()).substr(2) + ">")) << h.Screen();
  h.Type("echo hi > x\r");
  ASSERT_TRUE(RunUntilFile(dir / "x"));
  h.RunFor(100 * pc::kMillisecond);
  EXPECT_EQ(Slurp(dir / "x"), "hi\n");
  EXPECT_FALSE(h.ScreenContains("Execute DOS Command"));
  EXPECT_TRUE(serial::port.open) << "the port is taken back";
  EXPECT_TRUE(h.ScreenContains("Alt-H=Help")) << h.Screen();
}

TEST_F(DosCommandsTest, EscLeavesWithoutRunningAnything) {
  h.PressAlt('=');
  h.Type("\x1b");
  h.RunFor(50 * pc::kMillisecond);
  EXPECT_FALSE(h.ScreenContains("Execute DOS Command"));
}

TEST_F(DosCommandsTest, WithoutAnInterpreterTheCommandIsReportedAndEnds) {
  pc::dos::SetEnv("COMSPEC", "");
  h.PressAlt('=');
  h.Type("echo x\r");
  h.RunFor(1 * pc::kSecond);
  EXPECT_TRUE(h.ScreenContains("Cannot locate requested file")) << h.Screen();
  // One second has already passed, so this check comes about six seconds after the command, past
  // the five the message stays.
  h.RunFor(5 * pc::kSecond);
  EXPECT_FALSE(h.ScreenContains("Cannot locate requested file")) << "shown for five seconds";
  EXPECT_TRUE(serial::port.open);
}

// SPAWN and the long-command rule, called as the scripts will call them, on a machine in real time.
class DirectRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that overlap out of each other's directory.
    dir = fs::temp_directory_path() / ("zx-spawn-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    pc::SetCurrentMachine(&station.machine());
    station.machine().dos().Mount('C', dir.string());
    // Taking the machine back reloads the window texts from the program directory.
    for (const auto& entry : fs::directory_iterator(ZX_SHIPPED_DIR)) fs::copy_file(entry.path(), dir / entry.path().filename());
    foundation::programDir = "C:\\";
  }
  void TearDown() override {
    pc::SetCurrentMachine(nullptr);
    fs::remove_all(dir);
  }
  std::string Screen() {
    std::string text;
    for (int i = 0; i < 80 * 25; ++i) text += static_cast<char>(station.machine().Peek8(0xB800, static_cast<std::uint16_t>(i * 2)));
    return text;
  }
  // Has to stay above station, which is constructed with it: members are initialised in the order
  // of their declaration.
  pc::RealClock clock;
  host::Workstation station{clock};
  fs::path dir;
};

TEST_F(DirectRunTest, SpawnGivesTheArgumentsAsTheyAreWithoutAShell) {
  const fs::path recorder = dir / "record.sh";
  // The script writes each argument in brackets on its own line, into args.txt beside itself, so a
  // split or expanded argument would be visible.
  std::ofstream(recorder) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n";
  ::chmod(recorder.c_str(), 0755);
  // The upper-case DOS name finds record.sh. A shell would have split the last argument at the
  // blank and the semicolon and run touch.
  EXPECT_EQ(SpawnProgram({"C:\\RECORD.SH", "-V", "FILE", "a b;$(touch PWNED)"}), 0);
  EXPECT_EQ(Slurp(dir / "args.txt"), "[-V]\n[FILE]\n[a b;$(touch PWNED)]\n");
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
}

TEST_F(DirectRunTest, ACommandPastTheTailsLimitIsNotEnoughMemory) {
  // The command has 5 + 130 + 7 = 142 characters, more than a DOS command tail can hold. It is
  // refused as a whole with -1, so not even the redirection target appears.
  EXPECT_EQ(RunDosCommand("echo " + std::string(130, 'x') + " > LONG"), -1);
  EXPECT_FALSE(fs::exists(dir / "LONG"));
}

}  // namespace
}  // namespace zx::dos

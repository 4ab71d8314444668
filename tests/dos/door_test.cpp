// Doors on the whole program in virtual time: Alt-/ collects the program's state into ZXDOOR.DAT, and a
// start with the E option takes the call back from it. Starting the runner itself replaces the process,
// so that is shown by the e2e test in a real terminal.
#include "dos/door.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "capture/capture_buffer.h"
#include "config/config_record.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "foundation/paths.h"
#include "foundation/program_dir.h"
#include "foundation/time_helpers.h"
#include "harness/program_harness.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::dos {
namespace {

namespace fs = std::filesystem;
using testing::HarnessOptions;
using testing::ProgramHarness;

// Reads in binary mode, so the CR LF line ends reach the byte-for-byte comparison unchanged.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The modem lines of an established connection; dcd is the carrier, and the tests expect it to
// make the program count itself online.
pc::ModemStatusLines Carrier() {
  pc::ModemStatusLines s;
  s.cts = s.dsr = s.dcd = true;
  return s;
}

// Starts the program on a line with carrier, then writes a known call straight into its global
// state, so that a test can predict ZXDOOR.DAT byte for byte. The current directory is WORK, below
// the program directory, which keeps the return directory distinct from the place where the file
// is written.
class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to precede Start: the carrier is then up from the beginning. SetUp does not set
    // serial::call.online itself, yet the tests rely on it being true.
    h.line().status = Carrier();
    h.Start();
    dir = h.programDir();
    fs::create_directory(dir / "WORK");
    work = h.machine().dos().HostToDos((dir / "WORK").string());
    ASSERT_GE(pc::dos::ChangeDirectory(work), 0);
    // A call to a directory entry, with some traffic.
    serial::call.callName = "The Pulse BBS";
    serial::call.callStart = "12:34:56";
    serial::call.uploadBytes = 1234;
    serial::call.downloadBytes = 567890;
    directory::dir.dialedPage = 2;
    directory::dir.dialedSlot = 5;
    std::snprintf(directory::callTarget.name, sizeof directory::callTarget.name, "The Pulse BBS");
    std::snprintf(directory::callTarget.lastCalled, sizeof directory::callTarget.lastCalled, "12/24/26");
    std::snprintf(directory::callTarget.logonScript, sizeof directory::callTarget.logonScript, "PULSE");
    // Expected has no password field to match this one; it is here so that a test can search the
    // written file for it.
    std::snprintf(directory::callTarget.password, sizeof directory::callTarget.password, "secret");
    directory::callTarget.protocol = 'Z';
    directory::dialer.dialCommand = "ATDT5551234";
    config::derived.emulationMode = 1;
    serial::port.stripReceived = 1;
    // A fixed value, because the speed index depends on the host and is part of the compared text.
    foundation::speedIndex = 123456;
  }

  // The state that SetUp should lead to, built by hand and not through CollectDoorState, so that
  // the comparison checks the collecting as well as the formatting. Fields not set here keep
  // DoorState's defaults, and the running program has to agree with those too. Whatever SetUp
  // changes in the call must be changed here as well.
  DoorState Expected(const std::string& command) const {
    DoorState s;
    s.command = command;
    s.callName = "The Pulse BBS";
    s.callStart = "12:34:56";
    s.returnDirectory = work;
    s.startDir = foundation::startDir;
    s.dialCommand = "ATDT5551234";
    s.targetName = "The Pulse BBS";
    s.targetLastCalled = "12/24/26";
    s.targetLogonScript = "PULSE";
    s.online = true;
    s.stripReceived = true;
    s.dialedSlot = 5;
    s.dialedPage = 2;
    s.uploadBytes = 1234;
    s.downloadBytes = 567890;
    s.protocolLetter = 'Z';
    s.emulationMode = 1;
    s.speedIndex = 123456;
    return s;
  }

  ProgramHarness h;
  fs::path dir;
  std::string work;
};

TEST_F(DoorTest, AltSlashWritesTheCallStateAndWithoutTheRunnerTheCallCarriesOn) {
  ASSERT_TRUE(serial::call.online) << "the carrier made it a call";
  h.PressAlt('/');
  EXPECT_TRUE(h.ScreenContains("Exec Port")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains(" Enter name of child: ")) << h.Screen();
  h.Type("game /n1 Data.txt\r");
  h.RunFor(200 * pc::kMillisecond);

  // Byte for byte, the password never among them; the host command keeps its case.
  const std::string written = Slurp(dir / "ZXDOOR.DAT");
  EXPECT_EQ(written, FormatDoorFile(Expected("game /n1 Data.txt")));
  EXPECT_EQ(written.find("secret"), std::string::npos);

  // The state is written before the runner is looked up, so ZXDOOR.DAT exists even though the
  // start then fails with this message.
  const std::string runner = foundation::ProgramPath("DEVUD.EXE");
  EXPECT_TRUE(h.ScreenContains("Cannot find: " + runner)) << h.Screen();
  EXPECT_FALSE(h.ScreenContains("Exec Port"));
  EXPECT_TRUE(serial::call.online) << "the call carries on";
  EXPECT_TRUE(serial::port.open) << "the port is taken back";
  EXPECT_EQ(serial::call.uploadBytes, 1234u);
}

TEST_F(DoorTest, ARunnerThatCannotBeRunIsAlsoNotFound) {
  Write(dir / "DEVUD.EXE", "not a program\n");
  // The given permissions replace the old ones, so no execute bit is left: the runner exists but
  // cannot be started, and the user sees the same message as for a missing one.
  fs::permissions(dir / "DEVUD.EXE", fs::perms::owner_read | fs::perms::owner_write);
  h.PressAlt('/');
  h.Type("game\r");
  h.RunFor(200 * pc::kMillisecond);
  EXPECT_TRUE(h.ScreenContains("Cannot find: ")) << h.Screen();
  EXPECT_TRUE(serial::call.online);
}

TEST_F(DoorTest, EscAtExecPortRunsNothingAndKeepsTheCall) {
  h.PressAlt('/');
  h.Type("\x1b");
  h.RunFor(200 * pc::kMillisecond);
  EXPECT_FALSE(h.ScreenContains("Exec Port"));
  EXPECT_FALSE(h.ScreenContains("Cannot find"));
  // The file is written only once a command has been entered, so leaving with Esc creates none.
  EXPECT_FALSE(fs::exists(dir / "ZXDOOR.DAT"));
  EXPECT_TRUE(serial::call.online);
  EXPECT_TRUE(serial::port.open);
}

TEST_F(DoorTest, TheDoorArgumentsNameThePortItsRatesAndTheDoorFlags) {
  serial::port.connectRate = 9600;
  capture::StartCapture(capture::kCapturing);
  const std::vector<std::string> args = DoorArguments(4);
  // Switched off before the first ASSERT, which would leave the test on failure with capturing
  // still on.
  capture::StartCapture(capture::kOff);  // capturing, the program would not end without a question
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(args[0], "-exl");
  EXPECT_EQ(args[1], pc::dos::ProgramFile());
  EXPECT_EQ(args[1].substr(0, 2), "C:") << "the program's file in its DOS form";
  EXPECT_EQ(args[2], "1:03F8:4");
  EXPECT_EQ(args[3], std::to_string(serial::port.portRate));
  // Parity, data bits and stop bits are three separate arguments, joined here for one comparison;
  // no parity, 8 and 1 would read "081" if parity is stored as 0.
  EXPECT_EQ(args[4] + args[5] + args[6], std::to_string(serial::port.parity) + std::to_string(serial::port.dataBits) +
                                             std::to_string(serial::port.stopBits));
  EXPECT_EQ(args[7], "oAAEBA") << "door mode 4, capturing";
  EXPECT_EQ(args[8], "9600");
}

// ZXDOOR.DAT carries no password, so re-entry has to look it up in the phone directory by page and
// slot. The stored name must still match the target, since the entry may have been changed
// meanwhile. Slots count from 1 and the page array from 0, so dialedSlot 5 on page 0 is
// dirPage[4].
TEST_F(DoorTest, ReentryTakesThePasswordFromTheDialedEntryWhileItIsStillTheSystemCalled) {
  ASSERT_EQ(directory::OpenPhoneDirectory(false), 1);
  directory::ReadDirPage(0);
  directory::PrepareNewEntry(directory::dirPage[4]);
  directory::SetText(directory::dirPage[4].name, "The Pulse BBS");
  directory::SetText(directory::dirPage[4].password, "secret");
  ASSERT_TRUE(directory::WriteDirPage(0));
  directory::ClosePhoneDirectory();
  struct Case {
    const char* target;
    const char* password;
  };
  for (const Case& c : {Case{"The Pulse BBS", "secret"}, Case{"Another BBS", ""}}) {
    DoorState s;
    s.targetName = c.target;
    s.dialedSlot = 5;
    s.dialedPage = 0;
    Write(dir / "ZXDOOR.DAT", FormatDoorFile(s));
    // Reset for each case, so that neither an untouched password nor the previous case's "secret"
    // can pass for the result; with another name the field must end up empty.
    std::snprintf(directory::callTarget.password, sizeof directory::callTarget.password, "stale");
    DoorReentry();
    EXPECT_STREQ(directory::callTarget.password, c.password) << c.target;
  }
}

// A start after a door: the port arguments and ZXDOOR.DAT give the call back.
struct ReentryCase {
  const char* doorUser;
  // Whether UPSINCE.BBS is still there after the program has ended.
  bool upsinceRemains;
};

class DoorReentryTest : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(DoorReentryTest, TheEOptionTakesTheCallBackFromZxdoorDat) {
  HarnessOptions options;
  // After /E come the arguments in the order DoorArguments gives them from its third on: port,
  // port rate, parity, data bits, stop bits, door flags, connect rate.
  options.args = {"/E", "1:03F8:4", "2400", "0", "8", "1", "oAABBA", "9600"};
  options.directoryAtStart = true;  // a re-entry does not open the directory
  ProgramHarness h(options);
  const fs::path dir = h.programDir();
  fs::create_directory(dir / "BACK");
  DoorState s;
  s.command = "game";
  s.doorUser = GetParam().doorUser;
  s.callName = "The Pulse BBS";
  s.callStart = "12:34:56";
  s.handedText = "kept";
  s.returnDirectory = "C:" + (dir / "BACK").string();
  // Turns the host path into its DOS form, for example /tmp/p/BACK into C:\tmp\p\BACK, which is
  // also the form the current directory is compared in below.
  for (char& c : s.returnDirectory) c = c == '/' ? '\\' : c;
  s.dialCommand = "ATDT5551234";
  s.targetName = "The Pulse BBS";
  s.targetLastCalled = "12/24/26";
  s.targetLogonScript = "PULSE";
  s.online = true;
  s.dialedSlot = 5;
  s.dialedPage = 2;
  s.uploadBytes = 1234;
  s.downloadBytes = 567890;
  s.protocolLetter = 'Z';
  s.emulationMode = 2;
  // The door file, UPSINCE.BBS and the carrier have to be in place before Start, because the call
  // is taken back while the program starts.
  Write(dir / "ZXDOOR.DAT", FormatDoorFile(s));
  Write(dir / "UPSINCE.BBS", "x");
  h.line().status = Carrier();
  h.Start();

  EXPECT_TRUE(serial::call.online);
  EXPECT_EQ(serial::call.callName, "The Pulse BBS");
  EXPECT_EQ(serial::call.callStart, "12:34:56");
  EXPECT_EQ(serial::call.uploadBytes, 1234u);
  EXPECT_EQ(serial::call.downloadBytes, 567890u);
  EXPECT_EQ(directory::dir.dialedSlot, 5);
  EXPECT_EQ(directory::dir.dialedPage, 2);
  EXPECT_STREQ(directory::callTarget.name, "The Pulse BBS");
  EXPECT_STREQ(directory::callTarget.logonScript, "PULSE");
  EXPECT_EQ(directory::dialer.dialCommand, "ATDT5551234");
  EXPECT_EQ(config::derived.emulationMode, 2);
  // The two rates come from the arguments, 2400 for the port and 9600 for the connection; the
  // call, target and dialed entry above come from ZXDOOR.DAT.
  EXPECT_EQ(serial::port.portRate, 2400u);
  EXPECT_EQ(serial::port.connectRate, 9600u);
  EXPECT_EQ(capture::CaptureStateNow(), capture::kCapturing) << "the door flags' capture state";
  EXPECT_FALSE(h.ScreenContains("Phone Dir:")) << h.Screen();
  EXPECT_EQ(foundation::CurrentDirectoryText(), s.returnDirectory);

  // The next door hands on what this one was given.
  const DoorState next = CollectDoorState("again", "C:\\");
  EXPECT_EQ(next.doorUser, s.doorUser);
  EXPECT_EQ(next.handedText, "kept");

  // Capturing would make the program ask a question at the end, as in the door arguments test.
  capture::StartCapture(capture::kOff);
  serial::call.nameRedraw = true;
  h.RunFor(pc::kSecond);
  EXPECT_TRUE(h.ScreenContains("The Pulse BBS")) << "the status line names the call again\n" << h.Screen();
  h.PressAlt('x');
  h.RunFor(pc::kSecond);
  if (h.ScreenContains("Exit Program?")) h.Type("y");
  ASSERT_TRUE(h.RunUntil([&] { return h.finished(); }, 20 * pc::kSecond)) << h.Screen();
  // Checked only after the program has finished: the file stays when the door state had no user
  // and is gone when it named one.
  EXPECT_EQ(fs::exists(dir / "UPSINCE.BBS"), GetParam().upsinceRemains);
}

INSTANTIATE_TEST_SUITE_P(DoorUser, DoorReentryTest,
                         ::testing::Values(ReentryCase{"", true}, ReentryCase{"JOHN DOE", false}));

}  // namespace
}  // namespace zx::dos

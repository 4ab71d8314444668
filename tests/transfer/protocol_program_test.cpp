// The transfer commands through the whole program: the protocol menu's keys, the name guessed from the
// screen, the argument vector an external row's batch file gets, and a two-way run with TWOWAY.BBS and
// its log imported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config_record.h"
#include "core/program_state.h"
#include "dos/door_file.h"
#include "directory/phone_directory.h"
#include "transfer/send_files.h"
#include "harness/program_harness.h"
#include "foundation/paths.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "serial/modem_control.h"
#include "transfer/external_protocols.h"
#include "transfer/protocol_menu.h"
#include "harness/program_harness.h"

namespace zx::transfer {
namespace {

namespace fs = std::filesystem;
using testing::ProgramHarness;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison. Binary mode keeps the "\r\n" endings that the tests compare.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts a shell script where the program looks for an external row's batch file. The stream is a
// temporary, closed at the end of its statement, so the script is complete before it is made
// executable and run.
void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

// Each test gets its own running program and scratch directories, but the settings, the call
// target and the send list are globals. What a test needs from them has to be set again here or in
// the test itself.
class TransferProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are assigned after the start, so these values stand whatever the start put
    // there.
    h.Start();
    dir = h.programDir();
    fs::create_directories(dir / "dl");
    fs::create_directories(dir / "up");
    config::settings.TP = Dos(dir / "dl");
    config::settings.UP = Dos(dir / "up");
    config::settings.LG = "TRUE";
    config::settings.LO = Dos(dir);
    config::settings.CK = "FALSE";
    // A blank means the directory entry names no protocol, so Alt-R and Alt-T open the menu. With
    // a letter such as 'F' the menu would be skipped and the tests' menu keys would go to the name
    // prompt.
    directory::callTarget.protocol = ' ';
  }
  // Drawing a window takes the machine a while.
  void Alt(char c) {
    h.PressAlt(c);
    h.RunFor(2 * pc::kSecond);
  }
  // Runs the machine for a second after typing, so the screen can be checked at once. Tests that
  // wait for a condition themselves call h.Type instead.
  void Keys(std::string_view text) {
    h.Type(text);
    h.RunFor(1 * pc::kSecond);
  }
  // The settings and the files the program writes hold DOS paths, while the test's own file access
  // uses host paths. This converts one to the other for settings and expected texts.
  std::string Dos(const fs::path& p) { return h.machine().dos().HostToDos(p.string()); }
  void Show(const std::string& text) {
    h.line().Give(text);
    h.RunFor(200 * pc::kMillisecond);
  }
  // A child runs in real time: give it some.
  bool RunUntil(const std::function<bool()>& done) { return h.RunUntil(done, 20 * pc::kSecond, 10 * pc::kMillisecond, 10000); }

  ProgramHarness h;
  fs::path dir;
};

TEST_F(TransferProgramTest, TheNameAfterAPromptIsGuessedAndATimeIsNoPrompt) {
  struct Case {
    const char* shown;
    const char* guessed;
  } cases[] = {
      {"\r\nDownload: test.zip", "TEST.ZIP"},
      {"\r\n12:30 x.y", ""},
      {"\r\nFile? dir/evil.cfg", "EVIL.CFG"},  // no directory part
      {"\r\nName; README.", "README."},
      {"\r\nPress: ..", ""},
  };
  // Each round has to end back at the terminal, because the next one starts with Alt-W and Alt-T.
  // Hence the two Escs and the checks that no window is left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Alt('W');  // a clear screen: the scan goes on up the rows
    Show(c.shown);
    Alt('T');
    ASSERT_TRUE(h.ScreenContains("Select Protocol")) << h.Screen();
    Keys("x");
    ASSERT_TRUE(h.ScreenContains("Xmodem selected.")) << h.Screen();
    // With no guess the expected text ends in two blanks, the prompt's own and an empty first
    // place of the field. A wrongly guessed name would fill that place and fail the match.
    EXPECT_TRUE(h.ScreenContains(std::string("Enter filename: ") + c.guessed + (*c.guessed ? "" : " "))) << h.Screen();
    Keys("\x1b");  // back to the menu
    ASSERT_TRUE(h.ScreenContains("Select Protocol")) << h.Screen();
    Keys("\x1b");
    EXPECT_FALSE(h.ScreenContains("Select Protocol"));
    EXPECT_FALSE(h.ScreenContains("Transmit"));
  }
}

TEST_F(TransferProgramTest, TheMenuTakesLettersAndEscOnlyWithoutACurrentProtocol) {
  Alt('R');
  ASSERT_TRUE(h.ScreenContains("Select Protocol")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("[Z]   Zmodem")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("[K]   Kermit")) << h.Screen();
  EXPECT_FALSE(h.ScreenContains("No Change"));
  Keys(" \rq");  // no none, no current protocol, no letter
  EXPECT_TRUE(h.ScreenContains("Select Protocol"));
  Keys("y");
  EXPECT_TRUE(h.ScreenContains("Ymodem selected.")) << h.Screen();
  Keys("\x1b\x1b");
  EXPECT_FALSE(h.ScreenContains("Receive"));

  // The directory entry's protocol is taken at once; Esc offers the menu with it as the current one.
  directory::callTarget.protocol = 'F';
  // The stored letter is not the menu key: 'F' in the entry selects Ymodem, which the menu lists
  // under Y.
  Alt('R');
  EXPECT_TRUE(h.ScreenContains("Ymodem selected.")) << h.Screen();
  Keys("\x1b");
  EXPECT_TRUE(h.ScreenContains("->    [Y]   Ymodem")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("No Change"));
  // Enter was refused above when no protocol was current; now it keeps Ymodem and goes on to the
  // name prompt.
  Keys("\r");
  EXPECT_TRUE(h.ScreenContains("Ymodem selected.")) << h.Screen();
  Keys("\x1b\x1b");
}

TEST_F(TransferProgramTest, AnInternalProtocolStartsItsTransfer) {
  Alt('R');
  Keys("x");
  Keys("FILE.BIN\r");
  EXPECT_TRUE(h.ScreenContains("[Esc] to exit transfer")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("Receive")) << h.Screen();
  h.Type("\x1b");
  // Esc does not close the window within the same keystroke, so the test allows up to 60 seconds
  // of machine time for the transfer to wind down.
  EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("[Esc] to exit transfer"); }, 60 * pc::kSecond))
      << "Esc ends the transfer: " << h.Screen();
}

TEST_F(TransferProgramTest, TabWithAnEmptyNameOffersEveryFileOfTheUploadDirectoryInThePickList) {
  // Created out of order, so that the order a, b, c in the list shows sorting and not the order of
  // creation.
  for (const char* name : {"c.txt", "a.zip", "b.bin"}) std::ofstream(dir / "up" / name) << name;
  fs::create_directories(dir / "up" / "subdir");
  Alt('T');
  Keys("x");
  ASSERT_TRUE(h.ScreenContains("[ Tab ] Pick List")) << h.Screen();
  Keys("\x7f\t");  // an empty name, then Tab
  ASSERT_TRUE(h.ScreenContains("[Esc] Exit")) << h.Screen();
  // Sorted, none marked, no directories.
  const int first = [&] {
    // Finds the row of the first name, as the checks below count from it. Screen rows start at 1,
    // which leaves 0 to mean not found.
    for (int row = 1; row <= 25; ++row)
      if (h.Row(row).find("a.zip") != std::string::npos) return row;
    return 0;
  }();
  ASSERT_GT(first, 0) << h.Screen();
  EXPECT_NE(h.Row(first + 1).find("b.bin"), std::string::npos) << h.Screen();
  EXPECT_NE(h.Row(first + 2).find("c.txt"), std::string::npos) << h.Screen();
  EXPECT_EQ(h.Row(first + 3).find("subdir"), std::string::npos) << h.Screen();
  // The character 0x10 in a row is the mark: absent before the space key, present after it.
  EXPECT_EQ(h.Row(first).find('\x10'), std::string::npos);
  Keys(" ");  // marks a.zip
  EXPECT_NE(h.Row(first).find('\x10'), std::string::npos) << h.Screen();
  Keys("\x1b");
  EXPECT_TRUE(h.ScreenContains("[Esc] to exit transfer")) << h.Screen();
  // An assertion that stops the test, since the next line reads element 0.
  ASSERT_EQ(sendList.size(), 1u) << "the marked file goes on, alone";
  EXPECT_EQ(sendList[0].name, "a.zip");
  h.Type("\x1b");
  EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("[Esc] to exit transfer"); }, 60 * pc::kSecond))
      << "Esc ends the transfer: " << h.Screen();
}

TEST_F(TransferProgramTest, ATypedNameReachesTheBatchFileAsOneArgumentAndNothingElseRuns) {
  // Jmodem (menu key J) asks for a name when receiving.
  const fs::path args = dir / "args.txt";
  // Writes one argument per line, then the directory it ran in. A name split at its blanks or at
  // ';' would show as extra lines.
  WriteScript(dir / "JMRX", "printf '%s\\n' \"$@\" > '" + args.string() + "'; pwd >> '" + args.string() + "'");
  Alt('R');
  Keys("j");
  ASSERT_TRUE(h.ScreenContains("Jmodem selected.")) << h.Screen();
  Keys("x;rm -rf ~;.zip\r");
  // The file exists as soon as the shell opens it for the first command, before pwd has added its
  // line. Waiting for the terminal's status line as well makes sure the script has ended.
  ASSERT_TRUE(RunUntil([&] { return fs::exists(args) && h.ScreenContains("Alt-H=Help"); })) << h.Screen();
  std::string got = Slurp(args);
  // The last '/' is the one before the work directory's name. What comes before it is port 1,
  // speed 1200, the typed name in one piece and the download directory.
  EXPECT_EQ(got.substr(0, got.rfind('/')), "1\n1200\nx;rm -rf ~;.zip\n" + (dir / "dl").string());
  EXPECT_EQ(got.substr(got.rfind('/')), "/ZX$WORK$\n");
  EXPECT_FALSE(fs::exists(dir / "dl" / "ZX$WORK$")) << "the empty work directory is removed";
}

TEST_F(TransferProgramTest, ATwoWayRunWritesTwowayBbsAndItsLogIsImported) {
  const fs::path seen = dir / "twoway-seen.txt";
  const fs::path log = dir / "bimodem.log";
  // Of these four lines the first two count, giving 2 files and 2048 + 100 = 2148 bytes in the
  // summary. The empty file and the short line add nothing.
  const std::string logLines =
      " 12-24-26  S    2048 C:\\UP\\UPLOAD.ZIP                      \n"  // 'S' in column 11
      " 12-24-26  R     100 C:\\DL\\GOT.TXT                         \n"
      " 12-24-26  S       0 C:\\UP\\EMPTY.ZIP                       \n"
      " too short S 99\n";
  std::ofstream(log) << logLines;
  // Plays the external program: it saves the TWOWAY.BBS it was given, replaces it with an "L" line
  // naming the log to import, and leaves a received file in the work directory, which is its
  // current one.
  WriteScript(dir / "BIRX", "cp TWOWAY.BBS '" + seen.string() + "'\n"
                            "printf 'L %s\\r\\n' '" + Dos(log) + "' > TWOWAY.BBS\n"
                            "printf 'got' > GOT.TXT");
  serial::call.uploadBytes = 0;
  serial::call.downloadBytes = 0;
  Alt('R');
  Keys("i");
  ASSERT_TRUE(h.ScreenContains("BiModem selected.")) << h.Screen();
  Keys("\r");
  ASSERT_TRUE(RunUntil([&] { return fs::exists(dir / "dl" / "GOT.TXT") && h.ScreenContains("Alt-H=Help"); }))
      << h.Screen();
  // Three lines: the word TERM, the directory to send from, and the work directory, so received
  // files land there first and not in the download directory itself.
  EXPECT_EQ(Slurp(seen), "TERM\r\n" + Dos(dir / "up") + "\r\n" + Dos(dir / "dl") + "\\ZX$WORK$\r\n");
  EXPECT_EQ(Slurp(dir / "dl" / "GOT.TXT"), "got");
  EXPECT_FALSE(fs::exists(dir / "dl" / "ZX$WORK$"));
  const std::string written = Slurp(dir / "ZX.LOG");
  EXPECT_NE(written.find("  BiModem LOG"), std::string::npos) << written;
  char line[64];
  std::snprintf(line, sizeof line, "    TX: %-12s%9d\r", "UPLOAD.ZIP", 2048);
  EXPECT_NE(written.find(line), std::string::npos) << written;
  std::snprintf(line, sizeof line, "    RX: %-12s%9d\r", "GOT.TXT", 100);
  EXPECT_NE(written.find(line), std::string::npos) << written;
  EXPECT_NE(written.find("  BiModem: 2 FILES  2148 BYTES"), std::string::npos) << written;
  EXPECT_EQ(serial::call.uploadBytes, 2048u) << "the log's sent files";
  // The log claims 100 bytes for GOT.TXT, but the file holds the three bytes "got", and the file's
  // size is what counts for downloads.
  EXPECT_EQ(serial::call.downloadBytes, 3u) << "what was moved out of the work directory";
}

// Returns the live row, so a caller can change the settings through it. For an unknown key the
// test is marked failed and the first row returned, because a reference has to refer to something.
config::ProtocolRow& RowWithKey(char key) {
  for (config::ProtocolRow& row : config::settings.ExternalProtocolTable)
    if (row.menuChar == key) return row;
  ADD_FAILURE() << "no row with the key " << key;
  return config::settings.ExternalProtocolTable[0];
}

TEST_F(TransferProgramTest, CisBGetsPortAndSpeedButNotTheName) {
  const fs::path args = dir / "cisb-args.txt";
  WriteScript(dir / "CISB", "printf '%s\\n' \"$@\" > '" + args.string() + "'; pwd >> '" + args.string() + "'");
  struct Case {
    char command;
    const char* title;
  } cases[] = {{'R', "CIS\"B\" RX:"}, {'T', "CIS\"B\" TX:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Otherwise the second round would find the first round's file and stop waiting before its own
    // script had run.
    fs::remove(args);
    Alt(c.command);
    Keys("c");
    ASSERT_TRUE(h.ScreenContains("selected.")) << h.Screen();
    Keys("\x7fNAME.DAT\r");
    ASSERT_TRUE(RunUntil([&] { return fs::exists(args) && h.ScreenContains("Alt-H=Help"); })) << h.Screen();
    const std::string got = Slurp(args);
    // The directory from pwd starts with the first '/', so the text before it is exactly the four
    // arguments.
    EXPECT_EQ(got.substr(0, got.find('/')), "PORT\n1\nSPEED\n1200\n");
    EXPECT_EQ(got.find("NAME.DAT"), std::string::npos) << got;
    EXPECT_TRUE(h.ScreenContains(c.title)) << h.Screen();
    Keys(" ");  // ends the alarm
  }
}

TEST_F(TransferProgramTest, TheSendListEndsOutOfCoreWhenTheMachineHasNoMemoryLeft) {
  for (int i = 0; i < 40; ++i) std::ofstream(dir / "up" / ("f" + std::to_string(i) + ".dat")) << i;
  // The pattern "*.dat" has no directory part, so the list is built from the current directory.
  ASSERT_NE(foundation::ChangeDirectory(config::settings.UP.c_str()), 0);
  struct Case {
    long leftBytes;  // what the machine has left
    bool outOfCore;
  } cases[] = {{100000, false}, {2000 + 23 * 10, true}, {1900, true}};  // in this order: the message stays
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftBytes);
    // Everything but `leftBytes` taken.
    std::uint16_t segment = 0, largest = 0;
    // A request for 0xFFFF paragraphs is too big to succeed; it is made for the size of the
    // largest free block, which comes back in `largest`.
    pc::dos::Allocate(0xFFFF, segment, largest);
    // DOS counts memory in paragraphs of 16 bytes: 100000 bytes are 6250 of them, 2230 are 139 and
    // 1900 are 118.
    const std::uint16_t keep = static_cast<std::uint16_t>(c.leftBytes / 16);
    ASSERT_GT(largest, keep);
    ASSERT_GE(pc::dos::Allocate(static_cast<std::uint16_t>(largest - keep - 1), segment, largest), 0);
    ClearFileList();
    listResult = 0;
    const int found = BuildFileList("*.dat");
    // Given back before the checks, so that the next round measures the same free memory again.
    pc::dos::Free(segment);
    EXPECT_EQ(listResult, c.outOfCore ? 1 : 0);
    EXPECT_EQ(h.ScreenContains("Out of core!"), c.outOfCore) << h.Screen();
    // A list cut short is still consistent: the count returned is the number of entries kept.
    EXPECT_EQ(static_cast<std::size_t>(found), fileList.size());
    if (c.outOfCore) EXPECT_LT(found, 40);
    else EXPECT_EQ(found, 40);
  }
  ClearFileList();
}

TEST_F(TransferProgramTest, AnOverlayProtocolIsRunByADoorWhoseCommandKeepsEachNameOneArgument) {
  // Both the row's overlay flag and the start option are set for this run. They are globals, so
  // the end of the test puts them back for the tests that follow.
  config::ProtocolRow& row = RowWithKey('Z');
  row.overlay = 'Y';
  core::startOptions.overlayProtocols = true;
  // Blanks and ';' part names typed for a send; quotes and $( ) must not reach a shell as such.
  const std::string tricky = "it's$(touch${IFS}PWNED).zip";
  // If a shell expanded the name, touch would create PWNED in the upload directory, which the last
  // check looks for. ${IFS} stands in for a blank, as a real one would part the name when typed.
  std::ofstream(dir / "up" / tricky) << "tricky";
  const fs::path args = dir / "zmtx-args.txt";
  WriteScript(dir / "ZMTX", "printf '%s\\n' \"$@\" > '" + args.string() + "'");
  const std::string before = h.machine().dos().HostToDos(dir.string());
  // Makes the current directory a known one, different from the upload directory, so the two
  // return directories in the door file can be told apart.
  ASSERT_NE(foundation::ChangeDirectory(before.c_str()), 0);
  Alt('T');
  Keys("z");
  ASSERT_TRUE(h.ScreenContains("Zmodem selected.")) << h.Screen();
  Keys(tricky + "\r");
  // No door runner here: the door file is written, the runner is not found, and the call goes on.
  ASSERT_TRUE(RunUntil([&] { return h.ScreenContains("Cannot find:"); })) << h.Screen();
  const auto door = dos::ParseDoorFile(Slurp(dir / "ZXDOOR.DAT"));
  ASSERT_TRUE(door.has_value());
  EXPECT_EQ(door->protocolTitle, "Zmodem TX: ");
  EXPECT_EQ(door->returnDirectory, before) << "where the command started";
  EXPECT_EQ(door->protocolReturnDirectory, config::settings.UP);
  EXPECT_EQ(door->transferFile, tricky);
  EXPECT_FALSE(fs::exists(args)) << "the program is not run by us";
  // What the door runner does with the command: a shell runs it, and the name stays one argument.
  ASSERT_EQ(std::system(("cd '" + (dir / "up").string() + "' && sh -c \"$(head -n 1 '" + (dir / "ZXDOOR.DAT").string() +
                         "' | tr -d '\\r')\"").c_str()), 0);
  // Port, speed and the name unchanged, quote and dollar sign included, after two shells have
  // handled the command.
  EXPECT_EQ(Slurp(args), "1\n1200\n" + tricky + "\n");
  EXPECT_FALSE(fs::exists(dir / "up" / "PWNED"));
  row.overlay = 'N';
  core::startOptions.overlayProtocols = false;
}

// The start after an overlay protocol's door finishes its run: what arrived in the work directory
// below the download directory is moved out, a taken name to DUPS, and the run is counted.
TEST(OverlayReentry, TheRunIsFinishedFromTheWorkDirectory) {
  testing::HarnessOptions options;
  options.args = {"/E", "1:03F8:4", "2400", "0", "8", "1", "oAAEAA", "9600"};
  options.directoryAtStart = true;
  ProgramHarness h(options);
  const fs::path dir = h.programDir();
  const auto Dos = [&](const fs::path& p) { return h.machine().dos().HostToDos(p.string()); };
  // The work directory, its files and the door file all have to be in place before h.Start(),
  // because the start itself finishes the run.
  fs::create_directories(dir / "dl" / "ZX$WORK$");
  std::ofstream(dir / "dl" / "ZX$WORK$" / "NEW.BIN") << std::string(40000, 'n');
  std::ofstream(dir / "dl" / "ZX$WORK$" / "OLD.BIN") << std::string(20000, 'o');
  std::ofstream(dir / "dl" / "OLD.BIN") << "there before";
  dos::DoorState s;
  s.command = "'ZMRX' '1' '2400'";
  s.online = true;
  s.returnDirectory = Dos(dir);
  s.protocolReturnDirectory = Dos(dir / "dl");
  s.transferFile = "*.*";
  s.protocolTitle = "Zmodem RX: ";
  // Begun two minutes ago: 60000 bytes at 9600 bit/s is a plausible rate.
  const pc::DateTime now = h.clock().LocalTime();
  // Adding a day before the modulo keeps the result from going negative just after midnight: at
  // 00:01:00 it is (60 + 86400 - 120) % 86400 = 86340, which is 23:59:00.
  const int begun = (now.hour * 3600 + now.minute * 60 + now.second + 86400 - 120) % 86400;
  char start[16];
  std::snprintf(start, sizeof start, "%2d:%02d.%02d", begun / 3600, begun / 60 % 60, begun % 60);
  s.transferStart = start;
  // Bytes counted earlier in the same call; the finished run has to add to them, not replace them.
  s.downloadBytes = 100;
  std::ofstream(dir / "ZXDOOR.DAT") << dos::FormatDoorFile(s);
  // The door state says the call is online, so the line shows carrier before the program starts.
  h.line().status.dcd = true;
  h.Start();
  EXPECT_EQ(Slurp(dir / "dl" / "NEW.BIN"), std::string(40000, 'n'));
  EXPECT_EQ(Slurp(dir / "dl" / "OLD.BIN"), "there before");
  EXPECT_EQ(Slurp(dir / "dl" / "DUPS" / "OLD.BIN"), std::string(20000, 'o'));
  EXPECT_FALSE(fs::exists(dir / "dl" / "ZX$WORK$"));
  // Both arrived files count, the one moved to DUPS too: 40000 + 20000 on top of the 100 from
  // before.
  EXPECT_EQ(serial::call.downloadBytes, 100u + 60000u) << h.Screen();
  h.Type(" ");  // ends the alarm
  h.RunFor(pc::kSecond);
  // The program ends up in the directory where the command started, not in the protocol's own
  // return directory.
  EXPECT_EQ(foundation::CurrentDirectoryText(), Dos(dir));
}

}  // namespace
}  // namespace zx::transfer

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
#include "directory/phone_directory.h"
#include "transfer/send_files.h"
#include "harness/program_harness.h"
#include "pc/machine.h"
#include "serial/modem_control.h"
#include "transfer/external_protocols.h"

namespace zx::transfer {
namespace {

namespace fs = std::filesystem;
using testing::ProgramHarness;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

class TransferProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.Start();
    dir = h.programDir();
    fs::create_directories(dir / "dl");
    fs::create_directories(dir / "up");
    config::settings.TP = Dos(dir / "dl");
    config::settings.UP = Dos(dir / "up");
    config::settings.LG = "TRUE";
    config::settings.LO = Dos(dir);
    config::settings.CK = "FALSE";
    directory::callTarget.protocol = ' ';
  }
  // Drawing a window takes the machine a while.
  void Alt(char c) {
    h.PressAlt(c);
    h.RunFor(2 * pc::kSecond);
  }
  void Keys(std::string_view text) {
    h.Type(text);
    h.RunFor(1 * pc::kSecond);
  }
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Alt('W');  // a clear screen: the scan goes on up the rows
    Show(c.shown);
    Alt('T');
    ASSERT_TRUE(h.ScreenContains("Select Protocol")) << h.Screen();
    Keys("x");
    ASSERT_TRUE(h.ScreenContains("Xmodem selected.")) << h.Screen();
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
  Alt('R');
  EXPECT_TRUE(h.ScreenContains("Ymodem selected.")) << h.Screen();
  Keys("\x1b");
  EXPECT_TRUE(h.ScreenContains("->    [Y]   Ymodem")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("No Change"));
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
  EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("[Esc] to exit transfer"); }, 60 * pc::kSecond))
      << "Esc ends the transfer: " << h.Screen();
}

TEST_F(TransferProgramTest, TabWithAnEmptyNameOffersEveryFileOfTheUploadDirectoryInThePickList) {
  for (const char* name : {"c.txt", "a.zip", "b.bin"}) std::ofstream(dir / "up" / name) << name;
  fs::create_directories(dir / "up" / "subdir");
  Alt('T');
  Keys("x");
  ASSERT_TRUE(h.ScreenContains("[ Tab ] Pick List")) << h.Screen();
  Keys("\x7f\t");  // an empty name, then Tab
  ASSERT_TRUE(h.ScreenContains("[Esc] Exit")) << h.Screen();
  // Sorted, none marked, no directories.
  const int first = [&] {
    for (int row = 1; row <= 25; ++row)
      if (h.Row(row).find("a.zip") != std::string::npos) return row;
    return 0;
  }();
  ASSERT_GT(first, 0) << h.Screen();
  EXPECT_NE(h.Row(first + 1).find("b.bin"), std::string::npos) << h.Screen();
  EXPECT_NE(h.Row(first + 2).find("c.txt"), std::string::npos) << h.Screen();
  EXPECT_EQ(h.Row(first + 3).find("subdir"), std::string::npos) << h.Screen();
  EXPECT_EQ(h.Row(first).find('\x10'), std::string::npos);
  Keys(" ");  // marks a.zip
  EXPECT_NE(h.Row(first).find('\x10'), std::string::npos) << h.Screen();
  Keys("\x1b");
  EXPECT_TRUE(h.ScreenContains("[Esc] to exit transfer")) << h.Screen();
  ASSERT_EQ(sendList.size(), 1u) << "the marked file goes on, alone";
  EXPECT_EQ(sendList[0].name, "a.zip");
  h.Type("\x1b");
  EXPECT_TRUE(h.RunUntil([&] { return !h.ScreenContains("[Esc] to exit transfer"); }, 60 * pc::kSecond))
      << "Esc ends the transfer: " << h.Screen();
}

TEST_F(TransferProgramTest, ATypedNameReachesTheBatchFileAsOneArgumentAndNothingElseRuns) {
  // Jmodem (menu key J) asks for a name when receiving.
  const fs::path args = dir / "args.txt";
  WriteScript(dir / "JMRX", "printf '%s\\n' \"$@\" > '" + args.string() + "'; pwd >> '" + args.string() + "'");
  Alt('R');
  Keys("j");
  ASSERT_TRUE(h.ScreenContains("Jmodem selected.")) << h.Screen();
  Keys("x;rm -rf ~;.zip\r");
  ASSERT_TRUE(RunUntil([&] { return fs::exists(args) && h.ScreenContains("Alt-H=Help"); })) << h.Screen();
  std::string got = Slurp(args);
  EXPECT_EQ(got.substr(0, got.rfind('/')), "1\n1200\nx;rm -rf ~;.zip\n" + (dir / "dl").string());
  EXPECT_EQ(got.substr(got.rfind('/')), "/ZX$WORK$\n");
  EXPECT_FALSE(fs::exists(dir / "dl" / "ZX$WORK$")) << "the empty work directory is removed";
}

TEST_F(TransferProgramTest, ATwoWayRunWritesTwowayBbsAndItsLogIsImported) {
  const fs::path seen = dir / "twoway-seen.txt";
  const fs::path log = dir / "bimodem.log";
  const std::string logLines =
      " 12-24-26  S    2048 C:\\UP\\UPLOAD.ZIP                      \n"  // 'S' in column 11
      " 12-24-26  R     100 C:\\DL\\GOT.TXT                         \n"
      " 12-24-26  S       0 C:\\UP\\EMPTY.ZIP                       \n"
      " too short S 99\n";
  std::ofstream(log) << logLines;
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
  EXPECT_EQ(serial::call.downloadBytes, 3u) << "what was moved out of the work directory";
}

}  // namespace
}  // namespace zx::transfer

/*
 * Drives the file windows of the whole program by keyboard (directory, print, kill, copy, change
 * directory, view and save screen) and checks the screen, the printer and the disk afterwards. The
 * fixture makes the program directory the current one, so a name typed in a window and a host path
 * below dir mean the same file. Each window is opened with its Alt key, gets its answers through
 * Enter, and is left by a key, by Esc or by a successful answer. ExpandForView is tested by itself
 * as a plain text function.
 */
#include "dos/file_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config_record.h"
#include "harness/program_harness.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "screen/console.h"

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

// The stream is a temporary, so the file is closed and complete when the statement ends and the
// program can open it at once.
void Spit(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class FileUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.Start();
    dir = h.programDir();
    // The user's current directory is the program directory, so typed names resolve there.
    ASSERT_GE(pc::dos::ChangeDirectory(h.machine().dos().HostToDos(dir.string())), 0);
  }
  // Types an answer and gives the program 50 ms of virtual time to act on it, so the screen can be
  // checked right after the call.
  void Enter(std::string_view text) {
    h.Type(text);
    h.Type("\r");
    h.RunFor(50 * pc::kMillisecond);
  }
  void Esc() {
    h.Type("\x1b");
    h.RunFor(50 * pc::kMillisecond);
  }
  bool WindowOpen() { return h.Screen().find("\xd5") != std::string::npos; }  // a frame's top-left corner
  ProgramHarness h;
  fs::path dir;
};

TEST_F(FileUtilitiesTest, DiskDirectoryListsFiveToALineAndTheFreeSpace) {
  fs::create_directory(dir / "LISTME");
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"}) Spit(dir / "LISTME" / name, "x");
  fs::create_directory(dir / "LISTME" / "SUB");
  h.PressAlt('l');
  EXPECT_TRUE(h.ScreenContains("Disk Directory"));
  EXPECT_TRUE(h.ScreenContains("Current Directory:"));
  Enter("LISTME\\");
  const std::string screen = h.Screen();
  // Seven entries ("." and ".." left out): five on the first line at columns 3, 18, 33, 48, 63.
  int first = 0;
  // The order of the listing is not assumed: the first row that shows either A.TXT or the
  // subdirectory is taken as the first line of entries.
  for (int row = 1; row <= 24 && first == 0; ++row)
    if (h.Row(row).find("A.TXT") != std::string::npos || h.Row(row).find("\\SUB") != std::string::npos) first = row;
  ASSERT_GT(first, 0) << screen;
  const std::string line = h.Row(first);
  // The columns are 15 apart. Row strings count from 0 and screen columns from 1, so window column
  // 3 is line[3], the attribute character; line[4] starts the name and line[2] is the blank before
  // the entry.
  for (std::size_t column : {3u, 18u, 33u, 48u, 63u}) {
    // Window column c is screen column c + 1; each entry is its attribute character, then the name.
    EXPECT_NE(line[column + 1], ' ') << "a name after window column " << column << ":\n" << screen;
    EXPECT_EQ(line[column - 1], ' ');
  }
  EXPECT_EQ(h.Row(first).find(".."), std::string::npos);
  EXPECT_NE(screen.find("Bytes Available: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Strike any key"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\\SUB"), std::string::npos) << "a directory is marked with a backslash";
  h.Type(" ");
  h.RunFor(50 * pc::kMillisecond);
  EXPECT_FALSE(h.ScreenContains("Disk Directory")) << "the window closed";
}

TEST_F(FileUtilitiesTest, DiskDirectoryOfAMaskThatMatchesNothingSaysSoThenTheFreeSpace) {
  h.PressAlt('l');
  Enter("*.ZZZ");
  const std::string screen = h.Screen();
  const std::size_t notFound = screen.find("File *.ZZZ not found.");
  ASSERT_NE(notFound, std::string::npos) << screen;
  EXPECT_GT(screen.find("Bytes Available:"), notFound);
  h.Type(" ");
}

TEST_F(FileUtilitiesTest, DiskDirectoryOfADriveAloneListsThatDrivesCurrentDirectory) {
  Spit(dir / "ONLYHERE.DAT", "x");
  h.PressAlt('l');
  // A drive without a path means its current directory, which SetUp has made the program
  // directory.
  Enter("C:");
  EXPECT_TRUE(h.ScreenContains("ONLYHERE.DAT")) << h.Screen();
  h.Type(" ");
}

TEST_F(FileUtilitiesTest, PrintFileWithPagesBreaksEverySixtyLinesAndOnceAtTheEnd) {
  std::string text;
  for (int i = 1; i <= 130; ++i) text += "line " + std::to_string(i) + "\r\n";
  // The literal is split because the letters a and f of "after" are hex digits and would otherwise
  // become part of the \x1a escape.
  text += "\x1a" "after the end\r\n";
  Spit(dir / "REPORT", text);  // no extension: opened as typed
  config::settings.PG = "TRUE";
  config::settings.LP = 60;
  h.machine().printer().ClearPrinted();
  h.PressAlt('p');
  Enter("REPORT");
  EXPECT_TRUE(h.ScreenContains("Make printer ready.")) << h.Screen();
  h.Type(" ");
  h.RunFor(500 * pc::kMillisecond);
  const std::string printed = h.machine().printer().printed();
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\f'), 3) << printed;
  EXPECT_EQ(printed.substr(0, 6), "\r\n\r\n\r\n");
  const std::size_t firstBreak = printed.find('\f');
  EXPECT_NE(printed.rfind("line 60\r\n", firstBreak), std::string::npos);
  EXPECT_EQ(printed.find("line 61"), firstBreak + 7) << "the break is \\f and three new lines";
  EXPECT_EQ(printed.substr(printed.size() - 3), "\f\r\n");
  EXPECT_EQ(printed.find("after the end"), std::string::npos) << "Ctrl-Z ends the text";
}

TEST_F(FileUtilitiesTest, KillFileTakesANameAsANameAndNothingElse) {
  Spit(dir / "VICTIM.TXT", "x");
  h.PressAlt('k');
  EXPECT_TRUE(h.ScreenContains("Enter Filename to Kill:"));
  // Shell syntax typed as a name is only looked up as a file. The window stays open after the
  // failure, so the next name is typed without pressing Alt-K again.
  Enter("$(touch PWNED);`touch PWNED2`");
  EXPECT_TRUE(h.ScreenContains("Cannot access")) << h.Screen();
  EXPECT_FALSE(fs::exists(dir / "PWNED"));
  EXPECT_FALSE(fs::exists(dir / "PWNED2"));
  Enter("victim.txt");
  EXPECT_FALSE(fs::exists(dir / "VICTIM.TXT"));
  EXPECT_FALSE(h.ScreenContains("Kill File"));
}

TEST_F(FileUtilitiesTest, CopyFileCopiesAndRefusesACopyOntoItself) {
  std::string data;
  // Steps of 7 run through all 256 byte values, so the copy must also carry zeros, line ends and
  // Ctrl-Z; i = 150, for instance, gives 1050, which is 0x1A in the low byte.
  for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 7);
  Spit(dir / "SOURCE.BIN", data);
  fs::create_directory(dir / "SUB");
  h.PressAlt('y');
  EXPECT_TRUE(h.ScreenContains("File Copy"));
  Enter("source.bin");
  // SUB has to exist for this path to resolve. After the refusal only the target is asked for
  // again, so COPY.BIN is the next answer.
  Enter("SUB\\..\\Source.Bin");  // the same file, spelt otherwise
  EXPECT_TRUE(h.ScreenContains("cannot be copied onto itself")) << h.Screen();
  EXPECT_EQ(Slurp(dir / "SOURCE.BIN"), data) << "the source is untouched";
  Enter("COPY.BIN");
  EXPECT_EQ(Slurp(dir / "COPY.BIN"), data);
  EXPECT_FALSE(h.ScreenContains("File Copy"));
}

TEST_F(FileUtilitiesTest, ChangeDirectoryAsksAgainUntilItCanEnter) {
  fs::create_directory(dir / "INTO");
  h.PressAlt('n');
  EXPECT_TRUE(h.ScreenContains("Current Directory:"));
  Enter("NOWHERE");
  EXPECT_TRUE(h.ScreenContains("Can't access that directory!")) << h.Screen();
  Enter("INTO");
  EXPECT_FALSE(h.ScreenContains("Change Directory"));
  std::string current;
  // Drive 0 stands for the current drive.
  pc::dos::GetCurrentDirectory(0, current);
  EXPECT_NE(current.find("INTO"), std::string::npos) << current;
}

TEST_F(FileUtilitiesTest, ViewFilePausesAfter21LinesThen16AndTheFirstEscEnds) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "row " + std::to_string(i) + "\r\n";
  Spit(dir / "LONG.TXT", text);
  h.PressAlt('v');
  Enter("LONG.TXT");
  EXPECT_TRUE(h.ScreenContains("View File 'LONG.TXT', [Esc] Exit")) << h.Screen();
  EXPECT_TRUE(h.ScreenContains("row 21"));
  EXPECT_FALSE(h.ScreenContains("row 22"));
  EXPECT_TRUE(h.ScreenContains("<<MORE>>"));
  h.Type(" ");
  h.RunFor(50 * pc::kMillisecond);
  // 21 + 16 = 37 lines have been shown by now. 23 of the 60 remain, so the Esc below ends the view
  // in the middle of the text.
  EXPECT_TRUE(h.ScreenContains("row 37"));
  EXPECT_FALSE(h.ScreenContains("row 38"));
  Esc();
  EXPECT_FALSE(h.ScreenContains("View File")) << "no further key asked for";
  EXPECT_FALSE(h.ScreenContains("Strike any key"));
}

TEST_F(FileUtilitiesTest, SaveScreenAppendsRowsOneTo24WithoutTrailingBlanks) {
  config::settings.CP = h.machine().dos().HostToDos(dir.string());
  // Clears rows 1 to 24, so that the two texts shown next are the only content the saved rows can
  // have.
  screen::SetTextWindow(1, 1, 80, 24);
  screen::ClearWindow();
  screen::ShowAt(1, 1, "first row  ");
  screen::ShowAt(5, 3, "third");
  h.PressAlt('2');
  h.PressAlt('2');
  const std::string saved = Slurp(dir / "$$SCREEN");
  // Column 5 gives four leading blanks, which are kept, while the two blanks after "first row" are
  // dropped. Three rows here and 21 empty ones from the loop make 24.
  std::string one = "first row\r\n\r\n    third\r\n";
  for (int row = 4; row <= 24; ++row) one += "\r\n";
  EXPECT_EQ(saved, one + one) << "appended, 24 rows each; the status line is never saved";
}

// A tab becomes eight blanks wherever it stands, a backspace removes the character before it or
// nothing at the start, and the result is cut to 77 characters.
TEST(ExpandForView, TabsBackspacesAndTheCut) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\tb", "a        b"},
      {"ab\bc", "ac"},
      {"\bxy", "xy"},
      {std::string(94, 'x') + "\tz\ty", std::string(94, 'x') + " z\ty"},  // 95 + 7 reaches 100: stop
      {std::string(90, 'y'), std::string(77, 'y')},
  };
  // The same cut is applied to the expected text, so a case can spell out the row before cutting;
  // the one with 94 x's is compared as 77 x's.
  for (const Case& c : cases) EXPECT_EQ(ExpandForView(c.in), c.out.substr(0, 77)) << c.in;
}

}  // namespace
}  // namespace zx::dos

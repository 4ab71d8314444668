/*
 * Checks how ZX.WIN is decoded, verified and loaded, at three levels: single lines passed straight
 * to the zxwin functions, the loader on a simulated machine, and the start-up of the whole
 * program. The loader tests write a ZX.WIN, call ReadWindowTexts and look at the global
 * windowTexts array, whose blocks live in the simulated machine's DOS memory. That ties an order
 * of calls together: the machine is made current first, and the texts are freed before it is taken
 * away. Failures that end the program run as death tests, in a child process whose exit code and
 * output are checked.
 */
#include "config/window_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/window_text_format.h"
#include "foundation/program_dir.h"
#include "harness/screen_dump.h"
#include "harness/program_harness.h"
#include "host/workstation.h"
#include "pc/dos_test_support.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::config {
namespace {

// --- The format: one line at a time. ---

struct DecodeCase {
  const char* line;
  // False means that the line is a comment and adds nothing to the section.
  bool kept;
  // A std::string and not a C string, because a stored text may contain NUL characters.
  std::string stored;
};

TEST(WindowTextFormat, TextLinesQuotesEscapesAndComments) {
  // Plain quotes are dropped and escaped ones kept; an unknown escape such as \q gives the letter
  // itself. ";O" and ";R" in capitals mark text to store, without the two marker characters. The
  // length 6 is spelled out because the expected text has a NUL as its third character, where a
  // plain literal would end.
  const DecodeCase cases[] = {
      {"hello\\nworld", true, "hello\nworld"},
      {"say \"word\" twice", true, "say word twice"},
      {"\"  blanks kept  \"", true, "  blanks kept  "},
      {";Otext", true, "text"},
      {";Rmore \"x\"", true, "more x"},
      {";note", false, ""},
      {";", false, ""},
      {";o lower case is a comment", false, ""},
      {"\\a\\r\\0\\q\\\\\\\"", true, std::string("\a\r\0q\\\"", 6)},
      {"ends in a backslash\\", true, "ends in a backslash"},
      {"@ not special inside a decoder", true, "@ not special inside a decoder"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::string out;
    EXPECT_EQ(zxwin::DecodeTextLine(c.line, out), c.kept);
    EXPECT_EQ(out, c.stored);
  }
}

TEST(WindowTextFormat, HeaderLines) {
  // One section digit is accepted, 0 to 9, and -1 stands for "not a header". Leading zeros and
  // text after the number do no harm ("@S 07" is 7, "@S 5junk" is 5), but 10 and numbers too big
  // for an integer are refused.
  const std::pair<const char*, int> cases[] = {
      {"@S 0", 0},  {"@S 9 Title", 9}, {"@S   3", 3}, {"@S 07", 7},     {"@S 10", -1},
      {"@S 99", -1}, {"@S0", -1},      {"@S x", -1},  {"@s 1", -1},     {"@X 1", -1},
      {"@S -1", -1}, {"@S 99999999999999999999", -1}, {"@S 5junk", 5}, {"", -1},
  };
  for (const auto& [line, section] : cases) EXPECT_EQ(zxwin::HeaderSection(line), section) << line;
}

TEST(WindowTextFormat, ClosingLinesCarryFourHexDigitsInColumns9To12) {
  std::uint16_t v = 0;
  // "@END" and four blanks fill columns 1 to 8, so the digits start at column 9. Either case of
  // hex letter is read, and text after the fourth digit is ignored.
  EXPECT_TRUE(zxwin::ClosingCheck("@END    1a2B trailing", v));
  EXPECT_EQ(v, 0x1A2B);
  EXPECT_FALSE(zxwin::ClosingCheck("@END    1A2", v));
  EXPECT_FALSE(zxwin::ClosingCheck("@END    1G2B", v));
  EXPECT_FALSE(zxwin::ClosingCheck("@END", v));
  EXPECT_EQ(zxwin::ClosingLine("@END", 0xBEEF), "@END    BEEF");
  // A longer keyword is cut to 8 characters to keep the digits in their columns: "@END-OF-" and
  // then 0001.
  EXPECT_EQ(zxwin::ClosingLine("@END-OF-SECTION", 0x0001), "@END-OF-0001");
  // The check depends on the seeds and on every stored character, NUL included.
  EXPECT_NE(zxwin::SectionCheck("abc"), zxwin::SectionCheck("abd"));
  EXPECT_NE(zxwin::SectionCheck(std::string("a\0", 2)), zxwin::SectionCheck("a"));
  EXPECT_NE(zxwin::SectionCheck(""), 0 ^ zxwin::kMask);
}

// --- The loader on a machine whose program directory is C:\ZX. ---

std::string Closing(const std::string& stored) { return zxwin::ClosingLine("@END", zxwin::SectionCheck(stored)); }

class WindowTextsTest : public ::testing::Test {
 protected:
  // The host directory c is mounted as drive C, so the c/ZX/ZX.WIN that Write makes is the
  // C:\ZX\ZX.WIN the loader opens.
  WindowTextsTest() : workstation_(clock_, &clock_) {
    pc::SetCurrentMachine(&workstation_.machine());
    dir_.MakeDir("c/ZX");
    workstation_.machine().dos().Mount('C', dir_ / "c");
    foundation::programDir = "C:\\ZX";
    screen::SetOutputPath(screen::OutputPath::kDirectVideo);
    screen::SetTextWindow(1, 1, 80, 25);
    screen::ClearWindow();
  }
  ~WindowTextsTest() override {
    // Has to come before the machine is taken away, since the blocks are in that machine's memory.
    // It also leaves no text behind for the next test.
    FreeWindowTexts();
    pc::SetCurrentMachine(nullptr);
  }
  void Write(const std::string& text) { dir_.Write("c/ZX/ZX.WIN", text); }
  std::string Row(int row) {
    std::string text;
    for (int col = 1; col <= 80; ++col) text += static_cast<char>(screen::CellAt(col, row) & 0xFF);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  testing::ScratchDir dir_;
  // Must stay declared before workstation_, whose constructor is given this clock; members are
  // built in the order of declaration.
  pc::VirtualClock clock_;
  host::Workstation workstation_;
};

TEST_F(WindowTextsTest, TheShippedFileLoads) {
  std::filesystem::copy_file(std::string(ZX_SHIPPED_DIR) + "/ZX.WIN", dir_ / "c/ZX/ZX.WIN");
  ASSERT_EQ(ReadWindowTexts(), WindowTextsResult::kLoaded);
  for (int n : {0, 2, 3, 4, 5, 6, 7}) EXPECT_NE(windowTexts[n], nullptr) << n;
  // The shipped file has no sections 1, 8 and 9, and a section without text is a null pointer.
  for (int n : {1, 8, 9}) EXPECT_EQ(windowTexts[n], nullptr) << n;
  EXPECT_EQ(WindowText(6).size(), 27u * 15u);
  EXPECT_EQ(WindowText(7).size(), 27u * 23u);
}

TEST_F(WindowTextsTest, SectionsAreStoredAsTheFileSaysAndShownAtTheCursor) {
  // Closing takes the text as stored, after decoding, and substr(8) leaves its four digits. Lines
  // are joined without a break: "hello\nworld" and " quoted" become one text. "@S 99" is no
  // header, so its lines are skipped and its wrong check digits do not matter.
  Write("text before any section\r\n"
        "@S 1 greeting\r\n"
        "hello\\nworld\r\n"
        "; a comment\r\n"
        ";O \"quoted\"\r\n"
        "@END    " + Closing("hello\nworld quoted").substr(8) + "\r\n"
        "@S 99 out of range\r\n"
        "these lines are outside any section\r\n"
        "@END    0000\r\n"
        "@S 4\r\n"
        "\\0hidden\r\n"
        "@END    " + Closing(std::string("\0hidden", 7)).substr(8) + "\r\n");
  ASSERT_EQ(ReadWindowTexts(), WindowTextsResult::kLoaded);
  ASSERT_NE(windowTexts[1], nullptr);
  EXPECT_STREQ(windowTexts[1], "hello\nworld quoted");
  // The text starts with a NUL, so as a C string it would look empty; WindowText has to know the
  // stored length.
  EXPECT_EQ(WindowText(4), std::string_view("\0hidden", 7));
  for (int n : {0, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(windowTexts[n], nullptr) << n;
  screen::GotoXY(5, 2);
  ShowWindowText(1);
  ShowWindowText(9);   // not loaded: nothing
  ShowWindowText(42);  // no such section: nothing
  // The text starts at column 5 where the cursor was, and its line break goes back to column 1 of
  // the next row.
  EXPECT_EQ(Row(2), "    hello");
  EXPECT_EQ(Row(3), "world quoted");
}

TEST_F(WindowTextsTest, AFileWithoutSectionsLoadsNothing) {
  // A closing line outside a section is not checked, so its digits need not match anything.
  Write("just some notes\r\n@END    1234\r\n");
  EXPECT_EQ(ReadWindowTexts(), WindowTextsResult::kLoaded);
  for (char* text : windowTexts) EXPECT_EQ(text, nullptr);
}

TEST_F(WindowTextsTest, ReloadingReplacesTheBlocksAndFreeingGivesTheMemoryBack) {
  Write("@S 0\r\nx\r\n" + Closing("x") + "\r\n@S 0\r\ny\r\n" + Closing("y") + "\r\n");
  const std::uint16_t before = pc::dos::LargestFree();
  ASSERT_EQ(ReadWindowTexts(), WindowTextsResult::kLoaded);
  EXPECT_STREQ(windowTexts[0], "y");  // the later section of a number wins
  // Read again without freeing first. If the old blocks were merely forgotten, the largest free
  // block could not return to its first size below.
  ASSERT_EQ(ReadWindowTexts(), WindowTextsResult::kLoaded);
  EXPECT_LT(pc::dos::LargestFree(), before);
  FreeWindowTexts();
  EXPECT_EQ(pc::dos::LargestFree(), before);
}

struct BadFileCase {
  const char* name;
  std::string text;
  WindowTextsResult result;
};

TEST_F(WindowTextsTest, DamagedUnterminatedAndOversizedSections) {
  const std::string good = "@S 2\r\nsample\r\n" + Closing("sample") + "\r\n";
  // The over-long text carries the check of its first 4095 characters, so cutting it to fit must
  // not pass as a good load. The line of 20000 quotes would store nothing and its check matches
  // the empty text, yet it counts as damage. The "@S 1" after the binary junk is not at the start
  // of its line and opens no section.
  const BadFileCase cases[] = {
      {"good", good, WindowTextsResult::kLoaded},
      {"one character changed", "@S 2\r\nsamplf\r\n" + Closing("sample") + "\r\n", WindowTextsResult::kDamaged},
      {"no check digits", "@S 2\r\nsample\r\n@END\r\n", WindowTextsResult::kDamaged},
      {"ended by the end of the file", good + "@S 3\r\nno end", WindowTextsResult::kDamaged},
      {"ended by an empty line", "@S 2\r\nsample\r\n\r\n" + Closing("sample") + "\r\n", WindowTextsResult::kDamaged},
      {"too long for its block", "@S 2\r\n" + std::string(5000, 'x') + "\r\n" + Closing(std::string(4095, 'x')) + "\r\n",
       WindowTextsResult::kDamaged},
      {"a long line that fits the block", "@S 2\r\n" + std::string(300, 'y') + "\r\n" + Closing(std::string(300, 'y')) + "\r\n",
       WindowTextsResult::kLoaded},
      {"a huge line outside a section", std::string(20000, '@') + "\r\n" + good, WindowTextsResult::kLoaded},
      {"a huge line inside a section", "@S 2\r\n" + std::string(20000, '"') + "\r\n" + Closing("") + "\r\n",
       WindowTextsResult::kDamaged},
      {"binary junk and Ctrl-Z", good + std::string("\0\x01\xff\x1a@S 1\r\n", 10), WindowTextsResult::kLoaded},
  };
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.text);
    EXPECT_EQ(ReadWindowTexts(), c.result);
    // Each case has a section 2, and its text is kept even when the result is kDamaged, cut to the
    // size of its block.
    ASSERT_NE(windowTexts[2], nullptr);
    EXPECT_LE(std::strlen(windowTexts[2]), zxwin::kMaxStored);
  }
}

// --- The ways out: the message on the screen and exit code 1. ---


TEST_F(WindowTextsTest, AMissingFileEndsTheProgramWithItsMessage) {
  // EXPECT_EXIT compares the message with the child's standard error, so the hook has to bring the
  // simulated screen there before the process ends.
  workstation_.machine().dos().SetTerminateHook(testing::DumpScreenAndExit);
  EXPECT_EXIT(LoadWindowTexts(), ::testing::ExitedWithCode(1), "ERROR cannot find the ZX.WIN file!");
}

TEST_F(WindowTextsTest, ADamagedSectionEndsTheProgramWithItsMessage) {
  // 0000 is not the check of "help", so the section counts as damaged.
  Write("@S 0\r\nhelp\r\n@END    0000\r\n");
  workstation_.machine().dos().SetTerminateHook(testing::DumpScreenAndExit);
  EXPECT_EXIT(LoadWindowTexts(), ::testing::ExitedWithCode(1), "ERROR while reading ZX.WIN file!");
}

// The whole program: a directory that is not new (it has ZX.CNF) but has no ZX.WIN, or a damaged one,
// ends at start-up with exit code 1 and the message.
void RunProgramIn(const std::string& dir) {
  testing::HarnessOptions options;
  options.programDir = dir;
  testing::ProgramHarness h(options);
  h.machine().dos().SetTerminateHook(testing::DumpScreenAndExit);
  h.Start();
  // A program that starts normally ends the child with 0, which the tests expecting exit code 1
  // report as a failure.
  std::_Exit(0);  // not reached when the program ends itself
}

TEST(WindowTextsProgram, StartUpStopsWithoutZxWinOrWithADamagedOne) {
  // In this style the child runs the test again from its beginning in a new process instead of
  // going on from a fork, so the lines before each EXPECT_EXIT are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::ScratchDir dir;
  dir.Write("ZX.CNF", "BA=2400\r\n");
  EXPECT_EXIT(RunProgramIn(dir.path()), ::testing::ExitedWithCode(1), "ERROR cannot find the ZX.WIN file!");
  std::ifstream shipped(std::string(ZX_SHIPPED_DIR) + "/ZX.WIN", std::ios::binary);
  std::stringstream text;
  text << shipped.rdbuf();
  std::string damaged = text.str();
  // Changes the case of one letter, so the length stays the same and the section check alone can
  // notice it. The phrase has to be in the shipped file.
  damaged[damaged.find("Terminal commands")] = 't';
  dir.Write("ZX.WIN", damaged);
  EXPECT_EXIT(RunProgramIn(dir.path()), ::testing::ExitedWithCode(1), "ERROR while reading ZX.WIN file!");
}

}  // namespace
}  // namespace zx::config

// The tool that writes ZX.WIN, and the shipped file it wrote: check values the loader accepts, sources
// the loader could not read refused, and the fixed layouts the program reads out of the sections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/window_text_format.h"
#include "pc/dos_test_support.h"

namespace zx::config::zxwin {
namespace {

// Binary mode keeps CR LF as it stands in the file, which the tests compare. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sections of a written file, read the way the program reads it (CR LF as a line end).
SectionReader ReadSections(const std::string& file) {
  SectionReader reader;
  std::istringstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // getline removes the line feed but leaves the carriage return, which would otherwise count as
    // part of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reader.Line(line);
  }
  reader.End();
  return reader;
}

class MakeZxWin : public ::testing::Test {
 protected:
  // Writes the source into the scratch directory, runs the tool on it as a separate process and
  // returns its exit status, or -1 if it did not exit normally. What the tool wrote to stderr is
  // kept in error_.
  int Run(const std::string& source) {
    dir_.Write("src.txt", source);
    const std::string command = std::string(ZX_MAKE_ZXWIN) + " " + (dir_ / "src.txt") + " " + (dir_ / "ZX.WIN") +
                                " 2>" + (dir_ / "err.txt");
    const int status = std::system(command.c_str());
    error_ = ReadAll(dir_ / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() { return ReadAll(dir_ / "ZX.WIN"); }

  testing::ScratchDir dir_;
  std::string error_;
};

TEST_F(MakeZxWin, WritesTheCheckValueOfEachSection) {
  // Section 0 decodes to one string: \n becomes a line feed, lines are joined without a break, the
  // line starting with ;O adds its rest, and the other comment adds nothing. In section 5 the
  // quotes keep the blank at the end.
  ASSERT_EQ(Run("; notes\n@S 0 help\nhello\\nworld\n;Okept\n; dropped\n@END\n@S 5\n\"a b \"\n@END\n"), 0) << error_;
  const std::string out = Output();
  // The check value covers the decoded text. substr(8) cuts the eight characters of "@END    " off
  // the expected line, so that this prefix is compared with the literal here.
  EXPECT_NE(out.find("@END    " + ClosingLine("", SectionCheck("hello\nworldkept")).substr(8) + "\r\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("; notes\r\n@S 0 help\r\nhello\\nworld\r\n"), std::string::npos);
  const SectionReader reader = ReadSections(out);
  EXPECT_FALSE(reader.damaged());
  EXPECT_EQ(reader.section(0), std::optional<std::string>("hello\nworldkept"));
  EXPECT_EQ(reader.section(5), std::optional<std::string>("a b "));
}

TEST_F(MakeZxWin, RefusesSourcesTheProgramCouldNotRead) {
  // The first string of a pair names the case and is also the text that the error message must
  // contain.
  const std::pair<const char*, std::string> cases[] = {
      {"empty line", "@S 0\nabc\n\n@END\n"},
      {"no closing line", "@S 0\nabc\n"},
      {"line longer than 252", "@S 0\n" + std::string(253, 'x') + "\n@END\n"},
      {"not a section header", "@S 12\nabc\n@END\n"},
      {"given twice", "@S 1\na\n@END\n@S 1\nb\n@END\n"},
      {"longer than 4095", "@S 1\n" + [] {
         std::string lines;
         // Twenty lines of 250 make 5000 characters. Each line stays within 252, so the limit on
         // the whole section is the one that is hit.
         for (int i = 0; i < 20; ++i) lines += std::string(250, 'x') + "\n";
         return lines;
       }() + "@END\n"},
  };
  for (const auto& [why, source] : cases) {
    SCOPED_TRACE(why);
    EXPECT_EQ(Run(source), 1);
    EXPECT_NE(error_.find(why), std::string::npos) << error_;
    EXPECT_NE(error_.find("src.txt:"), std::string::npos);
  }
}

// --- The shipped ZX.WIN. ---

class ShippedZxWin : public ::testing::Test {
 protected:
  ShippedZxWin() : reader_(ReadSections(ReadAll(std::string(ZX_SHIPPED_DIR) + "/ZX.WIN"))) {}

  // The section must be present, since the optional is dereferenced directly. A line feed at the
  // end of the text adds no empty last line.
  std::vector<std::string> Lines(int section) {
    std::vector<std::string> lines;
    std::istringstream in(*reader_.section(section));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ExpectFits(int section, std::size_t columns, std::size_t rows) {
    SCOPED_TRACE(section);
    const std::vector<std::string> lines = Lines(section);
    EXPECT_LE(lines.size(), rows);
    for (const std::string& line : lines) EXPECT_LE(line.size(), columns) << line;
  }

  SectionReader reader_;
};

TEST_F(ShippedZxWin, IsIntactAndHasTheSectionsTheProgramUses) {
  EXPECT_FALSE(reader_.damaged());
  for (int n : {0, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(reader_.section(n).has_value()) << n;
}

TEST_F(ShippedZxWin, TheHelpScreenListsEveryCommandKeyAndFitsTheHelpWindow) {
  // 78 columns inside the Help window (a line of 78 would wrap), and rows left for the prompt line.
  ExpectFits(0, 77, 21);
  const std::string help = *reader_.section(0);
  std::vector<std::string> keys = {"Alt-=", "Alt->", "Alt-.", "Alt-<", "Alt-/", "Alt-;", "^PrtSc", "^Home", "^Down", "PgUp", "PgDn"};
  for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(std::string("Alt-") + c);
  for (char c = '0'; c <= '9'; ++c) keys.push_back(std::string("Alt-") + c);
  // The search is for the exact spelling, so a range such as A to Z written as one entry would not
  // satisfy it.
  for (const std::string& key : keys) EXPECT_NE(help.find(key), std::string::npos) << key;
}

TEST_F(ShippedZxWin, TheTextsFitWhereTheyAreShown) {
  ExpectFits(2, 27, 10);  // the sample area beside the colour list
  ExpectFits(3, 50, 8);   // the directory notice
  ExpectFits(4, 50, 3);   // the headings from line 2, above the counters of line 6
  ExpectFits(5, 50, 3);
}

TEST_F(ShippedZxWin, ProtocolNamesAndMenuLinesHaveTheirFixedLayouts) {
  const std::string names = *reader_.section(6), menu = *reader_.section(7);
  ASSERT_EQ(names.size(), 27u * 15u);
  ASSERT_EQ(menu.size(), 27u * 23u);
  // One key for each of the letters A to L, with a blank where the protocol is not internal: D has
  // X, while C, H and L have none.
  const char keys[] = "T1 XWYB SCM ";
  for (int letter = 0; letter < 27; ++letter) {
    SCOPED_TRACE(static_cast<char>('A' + letter));
    // Records follow one another without separators, so a letter's place is its number times the
    // record length. In a menu line the key is at 3 and the name fills 8 to 22.
    const std::string line = menu.substr(static_cast<std::size_t>(letter) * 23, 23);
    const std::string name = names.substr(static_cast<std::size_t>(letter) * 15, 15);
    const bool internal = letter < 12 && keys[letter] != ' ';
    EXPECT_EQ(line[0], internal ? ' ' : 'x');
    if (!internal) continue;
    EXPECT_EQ(line[3], keys[letter]);
    EXPECT_EQ(line.substr(8, 15), name);
    EXPECT_NE(name[0], ' ');
  }
  EXPECT_EQ(names.substr(3 * 15, 15), "Xmodem         ");
}

}  // namespace
}  // namespace zx::config::zxwin

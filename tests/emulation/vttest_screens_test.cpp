// vttest 2.7 run in VT100 mode through exec: (menus 1, 2, 6 and 8), recorded byte for byte: the
// transcript is what vttest wrote, cut where it waited for RETURN. Fed to the emulator, each screen is
// checked against what vttest says it should show. Not checked, because this terminal has 80 columns
// and no reverse screen: the 132-column passes (menu 1 screen 2, menu 2 screens 3 and 5, menu 8 screens
// 8 to 14) and the "light background" of menu 2.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "emulation/emulator_fixture.h"

namespace zx::testing {
namespace {

// Where each screen of the transcript ends (its "Push <RETURN>"), in the order vttest showed them.
struct Mark {
  const char* screen;
  std::size_t end;
};
constexpr Mark kMarks[] = {
    {"m1s1", 5797},    {"m1s2", 13227},   {"m1s3", 14002},   {"m1s4", 14811},   {"m1s5", 15148},
    {"m1s6", 15960},   {"m1end", 16642},  {"m2s1", 17175},   {"m2s2", 17675},   {"m2s3", 18837},
    {"m2s4", 19812},   {"m2s5", 20956},   {"m2s6", 21913},   {"m2s7", 24844},   {"m2s8", 27760},
    {"m2s9", 30682},   {"m2s10", 33598},  {"m2s11", 33757},  {"m2s12", 33904},  {"m2s13", 34485},
    {"m2s14", 34532},  {"m2s15", 35877},  {"m2s16", 36559},  {"m6menu", 37132}, {"m6s1", 37379},
    {"m6s1b", 37419},  {"m6s2", 37988},   {"m6s2a", 38084},  {"m6s2b", 38170},  {"m6s2c", 38218},
    {"m6s2d", 38786},  {"m6s3", 39150},   {"m6s3b", 39718},  {"m6s4", 39864},   {"m6s4b", 40432},
    {"m6s5", 40506},   {"m6s5b", 40553},  {"m6s5c", 41121},  {"m6s7", 41209},   {"m6s7b", 41342},
    {"m6s7c", 41413},  {"m6s7d", 41981},  {"m6end", 42668},  {"m8s1", 44834},   {"m8s2", 45167},
    {"m8s3", 45358},   {"m8s4", 45453},   {"m8s5", 47900},   {"m8s6", 49459},   {"m8s7", 49836},
    {"m8s8", 53245},   {"m8s9", 53578},   {"m8s10", 53821},  {"m8s11", 53917},  {"m8s12", 57636},
    {"m8s13", 59819},  {"m8s14", 60196},  {"m8end", 60883},
};

std::string Transcript() {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "vttest" / "vttest-2.7-vt100.vt";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VttestScreens : public EmulatorTest {
 protected:
  static std::string Screen() {
    std::string text;
    for (int row = 1; row <= 24; ++row) text += Row(row) + "\n";
    return text;
  }
  static bool StartsWith(int row, const std::string& text) { return Row(row).rfind(text, 0) == 0; }
  static int LastColumn(int row) { return static_cast<int>(Row(row).size()); }

  // Menu 1 screen 3 (and 4): the letters I..Z down the left margin, i..z down the right one.
  static void ExpectMarginLetters() {
    for (int row = 3; row <= 20; ++row) {
      const char letter = static_cast<char>('I' + row - 3);
      EXPECT_EQ(Row(row), letter + std::string(78, ' ') + static_cast<char>(letter + 32)) << "row " << row;
    }
  }
  // Menu 2 screens 4 and 6: the 80-column pattern (the background is not checked).
  static void ExpectColumnModeText(const std::string& background) {
    std::string digits;
    for (int column = 1; column <= 79; ++column) digits += static_cast<char>('0' + column % 10);
    EXPECT_EQ(Row(1), digits);
    for (int row = 3; row <= 20; ++row)
      EXPECT_TRUE(StartsWith(row, std::string(static_cast<std::size_t>(row - 1), ' ') + "This is 80 column mode, " +
                                      background + " background."))
          << "row " << row;
  }
  // Menu 8 screens 5 and 6: each row's letters end one column before the row above's.
  static void ExpectStaggered() {
    for (int row = 7; row <= 24; ++row) {
      const char letter = static_cast<char>('A' + row - 1);
      EXPECT_EQ(Row(row), std::string(static_cast<std::size_t>(LastColumn(row)), letter)) << "row " << row;
      EXPECT_EQ(LastColumn(row), LastColumn(row - 1) - 1) << "row " << row;
    }
  }
};

TEST_F(VttestScreens, MenusOneTwoSixAndEightShowWhatVttestAsksFor) {
  const std::string transcript = Transcript();
  ASSERT_EQ(transcript.size(), kMarks[std::size(kMarks) - 1].end) << "the recorded transcript is missing";
  emulation::SetMode(emulation::kVt100);
  Reset();

  std::map<std::string, std::function<void()>> checks;
  checks["m1s1"] = [] {
    // "an unbroken border of *'s and +'s around the edge, and exactly in the middle a frame of E's
    // around this text with one (1) free position around it"
    EXPECT_EQ(Row(1), std::string(80, '*'));
    EXPECT_EQ(Row(24), std::string(80, '*'));
    EXPECT_EQ(Row(2), "*" + std::string(78, '+') + "*");
    EXPECT_EQ(Row(23), "*" + std::string(78, '+') + "*");
    for (int row = 3; row <= 22; ++row) {
      EXPECT_EQ(Char(1, row), '*') << row;
      EXPECT_EQ(Char(2, row), '+') << row;
      EXPECT_EQ(Char(79, row), '+') << row;
      EXPECT_EQ(Char(80, row), '*') << row;
    }
    EXPECT_EQ(Row(9), "*+" + std::string(8, ' ') + std::string(60, 'E') + std::string(8, ' ') + "+*");
    EXPECT_EQ(Row(16), Row(9));
    for (int row = 10; row <= 15; ++row) {
      EXPECT_EQ(Char(11, row), 'E') << row;
      EXPECT_EQ(Char(12, row), ' ') << row;
      EXPECT_EQ(Char(69, row), ' ') << row;
      EXPECT_EQ(Char(70, row), 'E') << row;
    }
    EXPECT_EQ(Row(10), Row(15));
    EXPECT_NE(Row(11).find("E The screen should be cleared,"), std::string::npos);
  };
  checks["m1s3"] = [] { ExpectMarginLetters(); };
  checks["m1s4"] = [] { ExpectMarginLetters(); };  // asked in 132 columns; at 80 the margins are the same
  checks["m1s5"] = [] {
    // "Below should be four identical lines"
    for (int row = 4; row <= 7; ++row) EXPECT_EQ(Row(row), "A B C D E F G H I") << row;
  };
  checks["m1s6"] = [] { EXPECT_EQ(Row(4), "This is a correct sentence"); };
  checks["m2s1"] = [] {
    // "three identical lines of *'s completely filling the top of the screen without any empty lines"
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(Row(row), std::string(80, '*')) << row;
    EXPECT_EQ(Row(4), "");
  };
  checks["m2s2"] = [] {
    // "These two lines should look the same."
    EXPECT_EQ(Row(1), Row(2));
    EXPECT_EQ(Row(1), "      *     *     *     *     *     *     *     *     *     *     *     *     *");
  };
  checks["m2s4"] = [] { ExpectColumnModeText("light"); };
  checks["m2s6"] = [] { ExpectColumnModeText("dark"); };
  checks["m2s11"] = [] {
    EXPECT_TRUE(StartsWith(24, "Origin mode test. This line should be at the bottom of the screen."));
    EXPECT_TRUE(StartsWith(23, "This line should be the one above the bottom of the screen."));
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
  };
  checks["m2s12"] = [] {
    EXPECT_TRUE(StartsWith(1, "This line should be at the top of the screen."));
    EXPECT_TRUE(StartsWith(24, "Origin mode test. This line should be at the bottom of the screen."));
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(Row(row), "") << row;
  };
  checks["m2s15"] = [] {
    // "ten characters of each flavour, and a rectangle of 5 x 4 A's filling the top left of the screen"
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(Row(row), "AAAAA") << row;
    const std::pair<const char*, std::uint8_t> flavours[] = {
        {"stars:", '*'}, {"line:", 0xC4}, {"x'es:", 'x'}, {"diamonds:", 0x04}};
    for (const auto& [label, glyph] : flavours) {
      int row = 1;
      while (row <= 24 && !StartsWith(row, label)) ++row;
      ASSERT_LE(row, 24) << label;
      for (int group = 0; group < 5; ++group)
        for (int i = 0; i < 10; ++i) EXPECT_EQ(Char(12 + group * 12 + i, row), glyph) << label << " " << group;
    }
  };
  checks["m8s2"] = [] {
    // "Top line: A's, bottom line: X's, this line, nothing more."
    EXPECT_EQ(Row(1), std::string(80, 'A'));
    EXPECT_EQ(Row(24), std::string(80, 'X'));
    EXPECT_TRUE(StartsWith(2, "Top line: A's, bottom line: X's, this line, nothing more."));
    for (int row = 3; row <= 23; ++row) EXPECT_EQ(Row(row), "") << row;
  };
  checks["m8s3"] = [] { EXPECT_EQ(Row(1), "A" + std::string(78, '*') + "B"); };
  checks["m8s4"] = [] { EXPECT_EQ(Row(1), "AB"); };
  checks["m8s5"] = [] { ExpectStaggered(); };
  checks["m8s6"] = [] { ExpectStaggered(); };
  checks["m8s7"] = [] {
    // Insert character is not the VT102's: the letters written back to front leave the last one.
    EXPECT_EQ(Row(6), "A");
  };

  // The answers vttest judged right ("TERMINAL OK", "-- OK", "means VT102").
  const std::map<std::string, std::string> answers = {
      {"m6s3", "\x1b[0n\x1b[5;1R\x1b[5;1R"},
      {"m6s4", "\x1b[?6c"},
      {"m6s5", ""},   // secondary attributes: a VT100 has none
      {"m6s7", ""},   // DECREQTPARM: not answered here
  };

  std::size_t at = 0;
  for (const Mark& mark : kMarks) {
    ClearSent();
    Feed(std::string_view(transcript).substr(at, mark.end - at));
    at = mark.end;
    SCOPED_TRACE(std::string(mark.screen) + "\n" + Screen());
    if (const auto check = checks.find(mark.screen); check != checks.end()) check->second();
    if (const auto answer = answers.find(mark.screen); answer != answers.end()) {
      EXPECT_EQ(Sent(), answer->second);
    }
  }
}

}  // namespace
}  // namespace zx::testing

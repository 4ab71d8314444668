/*
 * Checks the DOS rules for names and values that need no kernel: wildcard matching, permitted
 * characters, packed file dates and the drive option. Most tests run a table of inputs through one
 * function.
 */
#include "pc/dos/dos_names.h"

#include <gtest/gtest.h>

#include "pc/dos/drive_map.h"

namespace zx::pc::dos {
namespace {

TEST(DosWildcards, MatchesAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},     {"*.*", "a.b.c", true},     {"*", "ZX.CNF", true},
      {"*.DIR", "phone.dir", true}, {"*.DIR", "phone.dirx", false}, {"ZX.*", "ZX", true},
      {"ZX.*", "zx.win", true},    {"ZX??.CNF", "ZX.CNF", true}, {"ZX??.CNF", "ZXAB.CNF", true},
      {"ZX??.CNF", "ZXABC.CNF", false}, {"?.TXT", "ab.txt", false}, {"A*B", "AxxB", true},
      {"A*B", "AxxC", false},      {"LongHostName.tar.gz", "longhostname.TAR.GZ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosNames, RefusesWhatDosRefuses) {
  EXPECT_TRUE(IsValidNameComponent("ZX.CNF", false));
  EXPECT_TRUE(IsValidNameComponent("a long host name.txt", false));
  // The literal is split after \x01 because B is a hex digit and would otherwise join the escape.
  for (const char* bad : {"A<B", "A>B", "A|B", "A\"B", "A:B", "A\x01" "B", "A*B", ""})
    EXPECT_FALSE(IsValidNameComponent(bad, false)) << bad;
  EXPECT_TRUE(IsValidNameComponent("*.DIR", true));
  EXPECT_FALSE(IsValidNameComponent(std::string(256, 'a'), false));
}

TEST(DosNames, PackedDateAndTimeRoundTrip) {
  const DateTime t{2026, 12, 22, 13, 45, 31, 0, 2};
  // Seconds are stored halved: 31 becomes 15 and comes back as 30.
  const DateTime back = UnpackDateTime(PackDate(t), PackTime(t));
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 22);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 45);
  EXPECT_EQ(back.second, 30);  // two-second resolution
  // Years before 1980 clamp to 1 January 1980: year 0, month 1 shifted by five, day 1.
  EXPECT_EQ(PackDate(DateTime{1975, 6, 1}), (1 << 5) | 1);
}

TEST(DriveOption, ParsesLetterAndDirectory) {
  struct Case {
    const char* text;
    bool ok;
    char letter;
    const char* dir;
  } cases[] = {{"C=/home/u", true, 'C', "/home/u"}, {"d=/mnt/x", true, 'D', "/mnt/x"},
               {"E:=/srv", true, 'E', "/srv"},      {"C=relative", false, 0, ""},
               {"1=/x", false, 0, ""},              {"C/x", false, 0, ""},
               {"C=", false, 0, ""}};
  for (const auto& c : cases) {
    char letter = 0;
    std::string dir;
    EXPECT_EQ(ParseDriveOption(c.text, letter, dir), c.ok) << c.text;
    // Outputs are compared only after success, so their values after a refusal are left open.
    if (c.ok) {
      EXPECT_EQ(letter, c.letter);
      EXPECT_EQ(dir, c.dir);
    }
  }
}

}  // namespace
}  // namespace zx::pc::dos

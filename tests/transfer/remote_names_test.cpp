// Names from the other side stay inside the receive directory, and a Ymodem header's length and date
// are read as standard senders write them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "transfer/receive_files.h"
#include "transfer/remote_names.h"
#include "transfer/send_files.h"
#include "transfer/transfer_fixture.h"

namespace zx::transfer {
namespace {

namespace fs = std::filesystem;

// Only the part after the last slash, backslash or colon survives. DOS device names get a leading
// underscore in either case and with an extension, but COM10 is not one of them. An empty result
// means nothing usable was left.
TEST(RemoteNames, Cleaning) {
  struct Case {
    // Strings, not char pointers, so that a case can carry a NUL in the middle.
    std::string raw, clean;
  } cases[] = {
      {"FILE.EXT", "FILE.EXT"},
      {"DIR/SUB/FILE.EXT", "FILE.EXT"},
      {"..\\..\\x", "x"},
      {"../../x", "x"},
      {"/etc/x", "x"},
      {"C:\\x", "x"},
      {"C:x", "x"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"COM1", "_COM1"},
      {"lpt9.doc", "_lpt9.doc"},
      {"COM10", "COM10"},
      {"................", ""},
      {"..", ""},
      {".hidden", "hidden"},
      {std::string("a\0b", 3), "a"},
      {"bad\x01\x1b[2Jname", "bad[2Jname"},
      {"what?*<>|\"", "what______"},
      {"trailing. . ", "trailing"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanRemoteName(c.raw), c.clean) << c.raw;
}

// Generated names look for what exists through DOS: a machine is needed.
using RemoteNamesOnAMachine = testing::TransferTest;

TEST_F(RemoteNamesOnAMachine, AThousandHostileNamesLandInTheDirectory) {
  char pattern[] = "/tmp/zx-names-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string dirText = dir.string() + "/";
  const char* const pieces[] = {"..", "/", "\\", "C:", "CON", "NUL", "aux", ".", "etc", "x", "\x01", "\x7f", "\x1b", " ",
                                "COM3", "LPT1.TXT", "~", "*", "?", "ok.bin", "................"};
  // The fixed seed gives the same thousand names on each run.
  std::mt19937 random(15);
  int generated = 0;
  for (int i = 0; i < 1000; ++i) {
    std::string raw;
    const int parts = 1 + static_cast<int>(random() % 6);
    for (int p = 0; p < parts; ++p) raw += pieces[random() % std::size(pieces)];
    // A NUL in the middle of every seventh name, starting with the first.
    if (i % 7 == 0) raw.insert(raw.size() / 2, 1, '\0');
    const std::string name = ReceiveNameFor(raw, dirText);
    // Stops here on an empty name: dir / name would then be the directory itself, and the checks
    // below would mean nothing.
    ASSERT_FALSE(name.empty()) << raw;
    EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << raw;
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and fail.
    for (char c : name) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << raw;
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    // The file need not exist for this. Both sides are resolved because the temporary directory
    // may itself lie behind a symbolic link.
    const fs::path where = fs::weakly_canonical(dir / name);
    EXPECT_EQ(where.parent_path(), fs::weakly_canonical(dir)) << raw << " -> " << name;
    // No piece holds a capital A, so this prefix cannot come from the raw name.
    if (name.rfind("NONAME", 0) == 0) ++generated;
  }
  EXPECT_GT(generated, 0);  // some names were nothing but dots and separators
  fs::remove_all(dir);
}

TEST(YmodemHeader, LengthAndDate) {
  // 0x5998 packs year 44 from 1980, month 12, day 24; 0x6000 is hour 12.
  const std::string info = YmodemFileInfo(1025, 0x5998, 0x6000);  // 2024-12-24 12:00:00 local
  std::string payload(128, '\0');
  payload.replace(0, 8, "file.bin");
  // The name takes bytes 0 to 7 and byte 8 stays NUL as its end, so the file information starts at
  // 9.
  payload.replace(9, info.size(), info);
  const YmodemHeader h = ParseYmodemHeader(reinterpret_cast<const std::uint8_t*>(payload.data()), 128);
  EXPECT_EQ(h.name, "file.bin");
  EXPECT_TRUE(h.lengthKnown);
  EXPECT_EQ(h.length, 1025);
  EXPECT_TRUE(h.dateKnown);
  EXPECT_EQ(h.dosDate, 0x5998);
  EXPECT_EQ(h.dosTime, 0x6000);
  // Checks the written text itself, as the round trip alone would miss an error shared by writer
  // and parser.
  EXPECT_EQ(info.substr(0, 5), "1025 ");

  // A name and nothing after it: length and date must come back as unknown, not as zero values to
  // be believed.
  const std::string bare = std::string("old.txt") + std::string(121, '\0');
  const YmodemHeader old = ParseYmodemHeader(reinterpret_cast<const std::uint8_t*>(bare.data()), 128);
  EXPECT_EQ(old.name, "old.txt");
  EXPECT_FALSE(old.lengthKnown);
  EXPECT_FALSE(old.dateKnown);

  // In Ymodem a block 0 without a name ends the batch.
  const std::string end(128, '\0');
  EXPECT_TRUE(ParseYmodemHeader(reinterpret_cast<const std::uint8_t*>(end.data()), 128).name.empty());
}

}  // namespace
}  // namespace zx::transfer

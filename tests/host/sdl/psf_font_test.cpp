// Console fonts read as the PC's characters: PSF 1 and 2, gzipped or not, glyphs placed by the
// Unicode table; and the system's own font, when console-data is installed.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/sdl/psf_font.h"

namespace zx::testing {
namespace {

// Glyph g of a made-up font: row y has bits of g's low byte, rotated by y, so every glyph differs.
std::uint8_t RowBits(int glyph, int y) {
  const unsigned v = static_cast<unsigned>(glyph * 37 + 11) & 0xFF;
  return static_cast<std::uint8_t>((v << (y % 8)) | (v >> (8 - y % 8)));
}

class PsfFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zx-font-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes, bool gzip) {
    const std::string path = dir_ + "/" + name;
    if (gzip) {
      gzFile f = gzopen(path.c_str(), "wb");
      gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
      gzclose(f);
    } else {
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  std::string dir_;
};

// A PSF 2 font of `glyphs` 8x`height` glyphs whose table gives glyph g the characters in `table[g]`.
std::vector<std::uint8_t> Psf2(int glyphs, int height, const std::vector<std::string>& table) {
  std::vector<std::uint8_t> d = {0x72, 0xB5, 0x4A, 0x86};
  auto le32 = [&d](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le32(0);
  le32(32);
  le32(table.empty() ? 0 : 1);
  le32(static_cast<std::uint32_t>(glyphs));
  le32(static_cast<std::uint32_t>(height));
  le32(static_cast<std::uint32_t>(height));
  le32(8);
  for (int g = 0; g < glyphs; ++g)
    for (int y = 0; y < height; ++y) d.push_back(RowBits(g, y));
  for (const std::string& chars : table) {
    d.insert(d.end(), chars.begin(), chars.end());
    d.push_back(0xFF);
  }
  return d;
}

TEST_F(PsfFontTest, Psf2GlyphsArePlacedByTheUnicodeTable) {
  // Glyph 0 is 'A', glyph 1 the smiley and 'Z' as a second name, glyph 2 a sequence only, glyph 3 the
  // middle dot (the font's spelling of the code page's 0xFA and of its bullet operator 0xF9).
  std::vector<std::string> table = {"A", "\xE2\x98\xBAZ", "\xFE" "e\xCC\x81", "\xC2\xB7"};
  const std::string path = Write("t.psf.gz", Psf2(4, 16, table), true);
  host::PsfFont font;
  std::string error;
  ASSERT_TRUE(font.Load(path, error)) << error;
  EXPECT_EQ(font.width(), 8);
  EXPECT_EQ(font.height(), 16);
  struct Case {
    std::uint8_t code;
    int glyph;
  };
  for (const Case& c : {Case{'A', 0}, Case{0x01, 1}, Case{'Z', 1}, Case{0xFA, 3}, Case{0xF9, 3}}) {
    for (int y = 0; y < 16; ++y) EXPECT_EQ(font.Row(c.code, y), RowBits(c.glyph, y)) << int(c.code) << " row " << y;
  }
  // Characters it lacks are hollow boxes; blanks stay blank; a sequence names no single character.
  EXPECT_EQ(font.Row(' ', 5), 0u);
  EXPECT_EQ(font.Row(0x82, 5), 0x42u);  // é: only in a sequence
  EXPECT_EQ(font.Row('B', 1), 0x7Eu);
  EXPECT_EQ(font.missing(), 256 - 3 /* A, smiley, Z */ - 2 /* 0xF9, 0xFA */ - 3 /* 0x00, 0x20, 0xFF */);
}

TEST_F(PsfFontTest, Psf1With512GlyphsAndATableAndWithoutOne) {
  // PSF 1, mode 0x03 (512 glyphs, table): glyph 300 is 'x'.
  std::vector<std::uint8_t> d = {0x36, 0x04, 0x03, 8};
  for (int g = 0; g < 512; ++g)
    for (int y = 0; y < 8; ++y) d.push_back(RowBits(g, y));
  for (int g = 0; g < 512; ++g) {
    if (g == 300) {
      d.push_back('x');
      d.push_back(0);
    }
    d.push_back(0xFF);
    d.push_back(0xFF);
  }
  host::PsfFont font;
  std::string error;
  ASSERT_TRUE(font.Load(Write("a.psf", d, false), error)) << error;
  EXPECT_EQ(font.height(), 8);
  EXPECT_EQ(font.Row('x', 3), RowBits(300, 3));

  // No table and 256 glyphs: taken as being in code page order.
  std::vector<std::uint8_t> plain = {0x36, 0x04, 0x00, 14};
  for (int g = 0; g < 256; ++g)
    for (int y = 0; y < 14; ++y) plain.push_back(RowBits(g, y));
  ASSERT_TRUE(font.Load(Write("b.psf", plain, true), error)) << error;
  EXPECT_EQ(font.Row(0xDB, 13), RowBits(0xDB, 13));
  EXPECT_EQ(font.missing(), 0);
}

TEST_F(PsfFontTest, WhatIsNotAUsableFontIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> truncated = Psf2(4, 16, {"A", "B", "C", "D"});
  truncated.resize(40);
  const Case cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"truncated glyphs", truncated},
      {"no table, not 256 glyphs", Psf2(4, 16, {})},
  };
  for (const Case& c : cases) {
    host::PsfFont font;
    std::string error;
    EXPECT_FALSE(font.Load(Write("x", c.bytes, false), error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  host::PsfFont font;
  std::string error;
  EXPECT_FALSE(font.Load(dir_ + "/absent.psf", error));
}

TEST_F(PsfFontTest, TheSystemSearchPrefersTheVgaFontThenTheBestCoverage) {
  const std::string partial = Write("Partial-16.psf.gz", Psf2(2, 16, {"A", "B"}), true);
  const std::string fuller = Write("Fuller-16.psf.gz", Psf2(3, 16, {"A", "B", "C"}), true);
  host::PsfFont font;
  std::string error;
  ASSERT_TRUE(host::LoadSystemFont(font, "", error, {dir_}));
  EXPECT_EQ(font.path(), fuller);
  const std::string vga = Write("default8x16.psf.gz", Psf2(1, 16, {"A"}), true);
  ASSERT_TRUE(host::LoadSystemFont(font, "", error, {dir_}));
  EXPECT_EQ(font.path(), vga);
  ASSERT_TRUE(host::LoadSystemFont(font, partial, error, {dir_}));  // named by the user: that one
  EXPECT_EQ(font.path(), partial);
  EXPECT_FALSE(host::LoadSystemFont(font, "", error, {dir_ + "/none"}));
  EXPECT_NE(error.find("console-data"), std::string::npos) << error;
}

TEST(SystemConsoleFont, CoversTheWholeCodePage) {
  host::PsfFont font;
  std::string error;
  if (!host::LoadSystemFont(font, "", error)) GTEST_SKIP() << error;
  EXPECT_EQ(font.missing(), 0) << font.path();
  EXPECT_EQ(font.width(), 8);
  EXPECT_EQ(font.height(), 16);
  // The full block is all ink; the upper and lower half blocks share no row and together fill it.
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(font.Row(0xDB, y), 0xFFu);
    EXPECT_EQ(font.Row(0xDC, y) ^ font.Row(0xDF, y), 0xFFu) << y;
  }
  EXPECT_EQ(font.Row(0xDF, 0), 0xFFu);
  EXPECT_EQ(font.Row(0xDC, 15), 0xFFu);
}

}  // namespace
}  // namespace zx::testing

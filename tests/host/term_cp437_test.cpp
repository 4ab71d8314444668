/*
 * Checks the code page 437 table in both directions: known glyphs first, then the whole 256-code
 * range for printable and distinct results, then the way back from Unicode, including lookalikes
 * and characters the page lacks.
 */
#include "host/term/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace zx::host {
namespace {

TEST(TermCp437, SpotChecks) {
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {0xC4, U'─'}, {0xB3, U'│'}, {0xCD, U'═'}, {0xBA, U'║'}, {0xC9, U'╔'}, {0xBC, U'╝'}, {0xC5, U'┼'},
      {0x10, U'►'}, {0xDB, U'█'}, {0xB0, U'░'}, {0xDF, U'▀'}, {0x01, U'☺'}, {0x1B, U'←'}, {0x7F, U'⌂'},
      {0x82, U'é'}, {0x9E, U'₧'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'},
      {0x41, U'A'}, {0x00, U' '},  {0x20, U' '},  {0xFF, U'\u00A0'},
  };
  for (const auto& [code, ch] : cases) {
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_EQ(Cp437ToUnicode(code), ch);
  }
}

TEST(TermCp437, EveryCodeHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const char32_t ch = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_NE(ch, 0u);
    EXPECT_FALSE(ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) << "a control character would be sent";
    if (code != 0 && code != 0x20) {
      EXPECT_NE(ch, U' ');
    }
    // Code 0 is left out because it shows as a space, just as 0x20 does. 0xFF passes as a no-break
    // space, a different code point.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(ch).second) << "two codes show the same glyph";
    }
  }
}

TEST(TermCp437, ReverseMappingFindsTheCode) {
  // Starts at 1 because a space can map back to one code alone, and that is 0x20.
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(code))), code);
  }
  // β shares 0xE1 with ß: the forward table gives ß, but both are accepted on the way back.
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
  EXPECT_EQ(UnicodeToCp437(U'\u2126'), 0xEA);  // ohm sign
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
  EXPECT_FALSE(UnicodeToCp437(U'ж').has_value());
}

}  // namespace
}  // namespace zx::host

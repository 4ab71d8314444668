/*
 * Checks in-place edits of C strings in fixed buffers, mostly at the edges: positions past the
 * end, counts that overrun and destinations too small for the result. Delete, insert and substring
 * count positions from 1, while the search returns an index from 0, or -1. Because the helpers
 * change their argument, the case tables copy each text into a new buffer first.
 */
#include "foundation/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace zx::foundation {
namespace {

TEST(TextHelpers, OneBasedEditsAsTheFieldsUseThem) {
  char out[32];
  SubText(out, sizeof out, "ABCDEF", 2, 3);
  EXPECT_STREQ(out, "BCD");
  SubText(out, sizeof out, "ABCDEF", 9, 3);
  EXPECT_STREQ(out, "");
  // A size of 3 leaves room for two characters and the terminator.
  SubText(out, 3, "ABCDEF", 1, 6);
  EXPECT_STREQ(out, "AB");  // bounded by the destination

  // A count that overruns is cut at the end of the text, and a start past the end changes nothing.
  struct DeleteCase {
    const char* text;
    int pos, count;
    const char* result;
  } deletes[] = {{"ABCDEF", 2, 10, "A"}, {"ABCDEF", 2, 2, "ADEF"}, {"ABCDEF", 6, 1, "ABCDE"},
                 {"", 1, 1, ""},         {"ABC", 5, 1, "ABC"}};
  for (const auto& c : deletes) {
    char t[32];
    CopyBounded(t, c.text, sizeof t);
    DeleteText(t, c.pos, c.count);
    EXPECT_STREQ(t, c.result) << c.text << " " << c.pos << " " << c.count;
  }

  // A position past the end appends. With size 5 only four characters fit, so AXYZ stays and the
  // old tail BC falls off.
  struct InsertCase {
    const char* ins;
    const char* text;
    int pos;
    std::size_t size;
    const char* result;
  } inserts[] = {{"XY", "ABC", 2, 32, "AXYBC"}, {"XY", "ABC", 9, 32, "ABCXY"}, {"XY", "", 3, 32, "XY"},
                 {"XY", "ABC", 1, 32, "XYABC"}, {"XYZ", "ABC", 2, 5, "AXYZ"}};
  for (const auto& c : inserts) {
    char t[32];
    CopyBounded(t, c.text, sizeof t);
    InsertText(c.ins, t, c.size, c.pos);
    EXPECT_STREQ(t, c.result) << c.ins << " into " << c.text << " at " << c.pos;
  }
}

TEST(TextHelpers, FindTrimPadSanitize) {
  EXPECT_EQ(FindText("CD", "ABCDCD"), 2);
  EXPECT_EQ(FindText("Z", "ABCDCD"), -1);
  EXPECT_EQ(FindText("", "ABC"), 0);

  char t[32] = "  a b  ";
  StripLeadingBlanks(t);
  EXPECT_STREQ(t, "a b  ");
  TrimBlanks(t);
  EXPECT_STREQ(t, "a b");
  CopyBounded(t, "AB", sizeof t);
  PadRight(t, sizeof t, 5);
  EXPECT_STREQ(t, "AB   ");
  // A width below the length cuts the text instead of padding it.
  PadRight(t, sizeof t, 1);
  EXPECT_STREQ(t, "A");

  // The result tells whether anything was replaced: here the blank, the colon and the number sign
  // became underscores.
  CopyBounded(t, "My BBS: #1", sizeof t);
  EXPECT_TRUE(SanitizeName(t));
  EXPECT_STREQ(t, "My_BBS___1");
  CopyBounded(t, "OK$&-_9", sizeof t);
  EXPECT_FALSE(SanitizeName(t));
  EXPECT_EQ(DigitValue('7'), 7);

  // Blanking runs through zeros and the colon up to the first other digit, so a leading 1 protects
  // the later zeros.
  CopyBounded(t, " 0:05.10", sizeof t);
  BlankLeadingZeros(t);
  EXPECT_STREQ(t, "    5.10");
  CopyBounded(t, "12:00.00", sizeof t);
  BlankLeadingZeros(t);
  EXPECT_STREQ(t, "12:00.00");

  char small[4];
  CopyBounded(small, "ABCDEF", sizeof small);
  EXPECT_STREQ(small, "ABC");
}

}  // namespace
}  // namespace zx::foundation

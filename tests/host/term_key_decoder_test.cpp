/*
 * Feeds raw terminal bytes to the key decoder and compares the PC keys that come out, written as
 * short text. Most tests are tables of input and expected keys, each row run through a fresh
 * decoder; the tests for split input and flushing keep one decoder across calls, because bytes
 * held from one feed decide what the next one means. The rest checks the US keyboard table behind
 * plain characters and the Alt-keypad scan codes used to enter a character by its number.
 */
#include "host/term/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/term/us_keyboard.h"

namespace zx::host {
namespace {

// One decoded key as text, so a mismatch reads as "Ctrl+Alt+0x48 grey".
std::string Describe(const DecodedKey& key) {
  // Modifiers are written in the fixed order Ctrl, Alt, Shift, and the expected strings must
  // follow it. A decoded character shows its code page number and no stroke.
  char buffer[48];
  if (key.kind == DecodedKey::Kind::kCharacter) {
    std::snprintf(buffer, sizeof buffer, "char 0x%02X", key.cp437);
    return buffer;
  }
  const pc::KeyStroke& k = key.stroke;
  std::snprintf(buffer, sizeof buffer, "%s%s%s0x%02X%s", k.ctrl ? "Ctrl+" : "", k.alt ? "Alt+" : "",
                k.shift ? "Shift+" : "", k.scanCode, k.extended ? " grey" : "");
  return buffer;
}

// The decoder is the caller's, so an unfinished sequence carries over to the next call.
std::vector<std::string> Decode(KeyDecoder& decoder, std::string_view bytes) {
  std::vector<DecodedKey> keys;
  decoder.Feed(bytes, keys);
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(Describe(k));
  return out;
}

// Bytes still held at the end are lost with the decoder, so an empty result alone does not tell a
// dropped sequence from an unfinished one.
std::vector<std::string> DecodeFresh(std::string_view bytes) {
  KeyDecoder decoder;
  return Decode(decoder, bytes);
}

using Case = std::pair<std::string, std::vector<std::string>>;

void ExpectAll(const std::vector<Case>& cases) {
  for (const auto& [bytes, expected] : cases) {
    // Prints the input with its escapes readable, so a failure names the row it came from.
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(DecodeFresh(bytes), expected);
  }
}

TEST(TermKeyDecoder, PrintableAndControlCharacters) {
  // A control byte stands for Ctrl plus the character 0x40 above it: 0x01 is Ctrl+A, scan code
  // 0x1E. CR, tab, 0x08 and 0x7F are exceptions and give Enter, Tab and Backspace, while LF
  // remains Ctrl+J.
  ExpectAll({
      {"a", {"0x1E"}},          {"A", {"Shift+0x1E"}},   {"!", {"Shift+0x02"}},   {"1", {"0x02"}},
      {"0", {"0x0B"}},          {")", {"Shift+0x0B"}},   {" ", {"0x39"}},         {"~", {"Shift+0x29"}},
      {"`", {"0x29"}},          {"\\", {"0x2B"}},        {"|", {"Shift+0x2B"}},   {"?", {"Shift+0x35"}},
      {"z", {"0x2C"}},          {"@", {"Shift+0x03"}},   {"^", {"Shift+0x07"}},   {"_", {"Shift+0x0C"}},
      {"+", {"Shift+0x0D"}},    {"{", {"Shift+0x1A"}},   {"\"", {"Shift+0x28"}},  {":", {"Shift+0x27"}},
      {"<", {"Shift+0x33"}},    {">", {"Shift+0x34"}},   {"hi", {"0x23", "0x17"}},
      {"\r", {"0x1C"}},         {"\t", {"0x0F"}},        {"\x7f", {"0x0E"}},      {"\x08", {"0x0E"}},
      {"\x01", {"Ctrl+0x1E"}},  {"\x03", {"Ctrl+0x2E"}}, {"\x1a", {"Ctrl+0x2C"}}, {"\n", {"Ctrl+0x24"}},
      {std::string(1, '\0'), {"Ctrl+0x03"}},             {"\x1c", {"Ctrl+0x2B"}}, {"\x1d", {"Ctrl+0x1B"}},
      {"\x1e", {"Ctrl+0x07"}},  {"\x1f", {"Ctrl+0x0C"}},
  });
}

TEST(TermKeyDecoder, EveryPrintableCharacterHasItsOwnKey) {
  // Keyed on scan code and Shift together, since two characters may share a key as long as Shift
  // tells them apart.
  std::set<std::pair<int, bool>> seen;
  for (int ch = 0x20; ch <= 0x7E; ++ch) {
    SCOPED_TRACE(ch);
    auto k = StrokeForAscii(static_cast<std::uint8_t>(ch));
    ASSERT_TRUE(k.has_value());
    EXPECT_NE(k->scanCode, 0);
    EXPECT_FALSE(k->ctrl || k->alt || k->extended);
    EXPECT_TRUE(seen.insert({k->scanCode, k->shift}).second) << "two characters on one key";
    if (ch >= 'a' && ch <= 'z') {
      // Upper case is 32 below lower case in ASCII, and both must sit on the same key.
      EXPECT_EQ(StrokeForAscii(static_cast<std::uint8_t>(ch - 32))->scanCode, k->scanCode);
    }
  }
  EXPECT_FALSE(StrokeForAscii(0x80).has_value());
}

TEST(TermKeyDecoder, AltKeysAndStandIns) {
  // ESC followed by a character in the same feed means Alt with that key, plus Shift for an
  // upper-case letter. Some literals are split because a C++ hex escape swallows every hex digit
  // after it: "\x1b1" would not be ESC and then 1. In the row with two ESCs, the first becomes the
  // Esc key and the second opens the cursor sequence.
  ExpectAll({
      {"\x1bx", {"Alt+0x2D"}},          {"\x1bX", {"Alt+Shift+0x2D"}}, {"\x1b" "1", {"Alt+0x02"}},
      {"\x1b" "0", {"Alt+0x0B"}},       {"\x1b-", {"Alt+0x0C"}},       {"\x1b=", {"Alt+0x0D"}},
      {"\x1b>", {"Alt+Shift+0x34"}},    {"\x1b.", {"Alt+0x34"}},       {"\x1b<", {"Alt+Shift+0x33"}},
      {"\x1b/", {"Alt+0x35"}},          {"\x1b;", {"Alt+0x27"}},       {"\x1b`", {"Alt+0x29"}},
      {"\x1b\r", {"Alt+0x1C"}},         {"\x1b\x7f", {"Alt+0x0E"}},    {"\x1b\x01", {"Ctrl+Alt+0x1E"}},
      // stand-ins: Alt-Shift-P for Ctrl-PrtSc, Alt-Shift-D for Ctrl-Down
      {"\x1bP", {"Ctrl+0x37"}},         {"\x1b" "D", {"Ctrl+0x50 grey"}},
      // Esc twice, Esc before a non-ASCII character
      {"\x1b\x1b[A", {"0x01", "0x48 grey"}}, {"\x1b\xc3\xa9", {"0x01", "char 0x82"}},
  });
}

TEST(TermKeyDecoder, CursorEditingAndFunctionKeys) {
  // Terminals spell the same key in several ways, and all the spellings must meet: Home comes as
  // ESC [ H, ESC O H, ESC [ 1 ~ and ESC [ 7 ~, and gives 0x47 grey each time. The function key
  // numbers have gaps, such as 16 and 22, so they cannot be mapped by plain subtraction.
  ExpectAll({
      {"\x1b[A", {"0x48 grey"}},  {"\x1b[B", {"0x50 grey"}},  {"\x1b[C", {"0x4D grey"}},  {"\x1b[D", {"0x4B grey"}},
      {"\x1bOA", {"0x48 grey"}},  {"\x1bOB", {"0x50 grey"}},  {"\x1bOC", {"0x4D grey"}},  {"\x1bOD", {"0x4B grey"}},
      {"\x1b[H", {"0x47 grey"}},  {"\x1b[F", {"0x4F grey"}},  {"\x1bOH", {"0x47 grey"}},  {"\x1bOF", {"0x4F grey"}},
      {"\x1b[1~", {"0x47 grey"}}, {"\x1b[4~", {"0x4F grey"}}, {"\x1b[7~", {"0x47 grey"}}, {"\x1b[8~", {"0x4F grey"}},
      {"\x1b[2~", {"0x52 grey"}}, {"\x1b[3~", {"0x53 grey"}}, {"\x1b[5~", {"0x49 grey"}}, {"\x1b[6~", {"0x51 grey"}},
      {"\x1bOP", {"0x3B"}},       {"\x1bOQ", {"0x3C"}},       {"\x1bOR", {"0x3D"}},       {"\x1bOS", {"0x3E"}},
      {"\x1b[11~", {"0x3B"}},     {"\x1b[12~", {"0x3C"}},     {"\x1b[13~", {"0x3D"}},     {"\x1b[14~", {"0x3E"}},
      {"\x1b[15~", {"0x3F"}},     {"\x1b[17~", {"0x40"}},     {"\x1b[18~", {"0x41"}},     {"\x1b[19~", {"0x42"}},
      {"\x1b[20~", {"0x43"}},     {"\x1b[21~", {"0x44"}},     {"\x1b[23~", {"0x57"}},     {"\x1b[24~", {"0x58"}},
      {"\x1b[Z", {"Shift+0x0F"}}, {"\x1b[E", {"0x4C"}},
  });
}

TEST(TermKeyDecoder, XtermModifierParameter) {
  // The modifier parameter is one plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 5 is
  // Ctrl, 8 is 1 + 7 for all three, and 9 is Meta, taken as Alt. In the forms ending in u, the
  // first number is a character code: 97 with 5 is Ctrl+A, and 233 is é. The form starting with 27
  // puts the character last, so 9 is Tab.
  ExpectAll({
      {"\x1b[1;5B", {"Ctrl+0x50 grey"}},        {"\x1b[1;2P", {"Shift+0x3B"}},
      {"\x1b[24;2~", {"Shift+0x58"}},           {"\x1b[1;5H", {"Ctrl+0x47 grey"}},
      {"\x1b[1;5F", {"Ctrl+0x4F grey"}},        {"\x1b[1;3A", {"Alt+0x48 grey"}},
      {"\x1b[1;4D", {"Alt+Shift+0x4B grey"}},   {"\x1b[1;6C", {"Ctrl+Shift+0x4D grey"}},
      {"\x1b[1;7A", {"Ctrl+Alt+0x48 grey"}},    {"\x1b[1;8A", {"Ctrl+Alt+Shift+0x48 grey"}},
      {"\x1b[1;9A", {"Alt+0x48 grey"}} /* meta */, {"\x1b[23;5~", {"Ctrl+0x57"}},
      {"\x1b[5;5~", {"Ctrl+0x49 grey"}},        {"\x1b[15;3~", {"Alt+0x3F"}},
      {"\x1b[3;2~", {"Shift+0x53 grey"}},       {"\x1bO2P", {"Shift+0x3B"}},
      {"\x1b[1;2Z", {"Shift+0x0F"}},            {"\x1b[97;5u", {"Ctrl+0x1E"}},
      {"\x1b[27;5;9~", {"Ctrl+0x0F"}},          {"\x1b[233u", {"char 0x82"}},
  });
}

TEST(TermKeyDecoder, RxvtLinuxConsoleAndKeypadForms) {
  // Here the final byte carries the modifier: after a key number, ^ is Ctrl, $ is Shift and @ is
  // both. A lower-case cursor letter means Shift after ESC [ and Ctrl after ESC O.
  ExpectAll({
      {"\x1b[[A", {"0x3B"}},             {"\x1b[[B", {"0x3C"}},          {"\x1b[[E", {"0x3F"}},
      {"\x1b[a", {"Shift+0x48 grey"}},   {"\x1bOb", {"Ctrl+0x50 grey"}}, {"\x1b[2^", {"Ctrl+0x52 grey"}},
      {"\x1b[3$", {"Shift+0x53 grey"}},  {"\x1b[5@", {"Ctrl+Shift+0x49 grey"}},
      {"\x1bOM", {"0x1C grey"}},         {"\x1bOp", {"0x0B"}},           {"\x1bOj", {"0x37"}},
  });
}

TEST(TermKeyDecoder, NonAsciiCharactersBecomeCp437Codes) {
  ExpectAll({
      {"\xc3\xa9", {"char 0x82"}},        // é
      {"\xe2\x94\x80", {"char 0xC4"}},    // ─
      {"\xe2\x98\xba", {"char 0x01"}},    // ☺
      {"\xce\xb2", {"char 0xE1"}},        // β, typed for ß
      {"\xc2\xa0", {"char 0xFF"}},        // no-break space
      {"\xe2\x82\xac", {}},               // € has no code in the page
      {"\xf0\x9f\x98\x80", {}},           // nor has an emoji
  });
}

TEST(TermKeyDecoder, MalformedInputIsDroppedAndDecodingRecovers) {
  // Both strings spell parameter 1, the Home key, padded with zeros so that length is the one
  // difference: 2 + 28 + 2 is 32 bytes, and one more zero makes 33.
  const std::string at32 = "\x1b[" + std::string(28, '0') + "1~";
  const std::string at33 = "\x1b[" + std::string(29, '0') + "1~";
  // Most rows end in a plain x or a, whose key (0x2D or 0x1E) must still come out. That shows the
  // bad bytes were consumed exactly, with nothing left pending and nothing good swallowed.
  ExpectAll({
      {"\x1b[99~x", {"0x2D"}},                       // unknown key number
      {"\x1b[1;99Ax", {"0x2D"}},                     // impossible modifier
      {"\x1b[1:5Ax", {"0x2D"}},                      // sub-parameters
      {"\x1b[<0;10;5Mx", {"0x2D"}},                  // a mouse report
      {"\x1b[1;5\x01x", {"Ctrl+0x1E", "0x2D"}},      // a control byte cuts the sequence short
      {"\x1b[1;5\x1b[A", {"0x48 grey"}},             // so does a new ESC
      {"\x1bOzx", {"0x2D"}},                         // unknown SS3 key
      {"\x1b[[Zx", {"0x2D"}},                        // unknown console function key
      {at32 + "x", {"0x47 grey", "0x2D"}},           // 32 bytes is still a key
      {at33 + "x", {"0x2D"}},                        // 33 is not
      {"\x1b[" + std::string(200, '1') + "~x", {"0x2D"}},
      {"\xc3x", {"0x2D"}},                           // cut-off UTF-8
      {"\x80\xbf" "a", {"0x1E"}},                    // stray continuation bytes
      {"\xc0\x80\xff" "a", {"0x1E"}},                // overlong NUL, invalid byte
      {"\xed\xa0\x80" "a", {"0x1E"}},                // a surrogate
      {"\xe2\x94" "\xc3\xa9", {"char 0x82"}},        // a new lead byte restarts
  });
}

TEST(TermKeyDecoder, SequenceSplitAcrossFeeds) {
  KeyDecoder decoder;
  // No key may come out early, and Pending tells the caller that something is held. The "5B" that
  // follows completes Ctrl+Down instead of being typed as two characters.
  EXPECT_TRUE(Decode(decoder, "\x1b[1;").empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "5B"), std::vector<std::string>{"Ctrl+0x50 grey"});
  EXPECT_FALSE(decoder.Pending());

  EXPECT_TRUE(Decode(decoder, "\x1b").empty());
  // An ESC at the end of a feed is not yet the Esc key: with the next bytes it becomes F1. The
  // decoder keeps no time itself, so it is up to the caller to decide when to stop waiting.
  EXPECT_EQ(Decode(decoder, "OP"), std::vector<std::string>{"0x3B"});
  EXPECT_TRUE(Decode(decoder, "\xe2").empty());
  EXPECT_TRUE(Decode(decoder, "\x96").empty());
  EXPECT_EQ(Decode(decoder, "\x88"), std::vector<std::string>{"char 0xDB"});  // █
}

TEST(TermKeyDecoder, FlushEndsWhatIsHeld) {
  struct FlushCase {
    std::string held;
    std::vector<std::string> onFlush;
  };
  const std::vector<FlushCase> cases = {
      {"\x1b", {"0x01"}},                  // Esc alone
      {"\x1b[", {"Alt+0x1A"}},             // Alt-[
      {"\x1bO", {"Alt+Shift+0x18"}},       // Alt-Shift-O
      {"\x1b[1;5", {}},                    // half a sequence
      {"\xc3", {}},                        // half a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held));
    KeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, c.held).empty());
    EXPECT_TRUE(decoder.Pending());
    std::vector<DecodedKey> keys;
    // Flush reads the held bytes as keys where they make sense alone: ESC and [ become Alt with
    // that key. Half a sequence or half a character gives nothing. Either way the decoder is left
    // empty.
    decoder.Flush(keys);
    std::vector<std::string> got;
    for (const auto& k : keys) got.push_back(Describe(k));
    EXPECT_EQ(got, c.onFlush);
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(Decode(decoder, "A"), std::vector<std::string>{"Shift+0x1E"});  // not Up: the ESC is gone
  }
  KeyDecoder idle;
  std::vector<DecodedKey> none;
  // Flushing with nothing held must not invent an Esc key.
  idle.Flush(none);
  EXPECT_TRUE(none.empty());
}

TEST(TermAltKeypad, EntersTheCodeInDecimal) {
  using Codes = std::vector<std::uint8_t>;
  // The digits use keypad scan codes, where 1 is 0x4F, 3 is 0x51 and 0 is 0x52, each followed by
  // its release with 0x80 added. Leading zeros are not typed, so code 7 takes one digit.
  EXPECT_EQ(AltKeypadScanCodes(0x82), (Codes{0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}));  // 1 3 0
  EXPECT_EQ(AltKeypadScanCodes(7), (Codes{0x38, 0x47, 0xC7, 0xB8}));
  EXPECT_EQ(AltKeypadScanCodes(200), (Codes{0x38, 0x50, 0xD0, 0x52, 0xD2, 0x52, 0xD2, 0xB8}));
  EXPECT_EQ(AltKeypadScanCodes(255), (Codes{0x38, 0x50, 0xD0, 0x4C, 0xCC, 0x4C, 0xCC, 0xB8}));
  // Code 0 gives no scan codes at all, not even the press and release of Alt.
  EXPECT_TRUE(AltKeypadScanCodes(0).empty());
}

}  // namespace
}  // namespace zx::host

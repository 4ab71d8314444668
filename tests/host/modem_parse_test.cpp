/*
 * Checks the modem's text handling without a modem or a network: splitting a command line into
 * commands, reading a dial string and its target, looking up a phone number and choosing the
 * result code. The tests are tables of input and expected value, and the small builders make the
 * expected commands. The pieces follow the path of a dial: the lexer hands on the raw text after
 * D, the dial parser finds a number or an address in it, and the phone book turns a number into an
 * address.
 */
#include <gtest/gtest.h>

#include "host/modem/dial_string.h"
#include "host/modem/hayes_lexer.h"
#include "host/modem/phone_book.h"
#include "host/modem/result_codes.h"

namespace zx::host::modem {
namespace {

using Kind = HayesCommand::Kind;

}  // namespace

// It sits outside the unnamed namespaces because GoogleTest finds it by argument-dependent lookup
// in the namespace of DialString. With it, a failed comparison shows the fields by name.
void PrintTo(const DialString& d, std::ostream* os) {
  *os << "{pauses " << d.pauses << ", semicolon " << d.stayInCommandMode << ", number " << d.isNumber << " '"
      << d.number << "', address '" << d.address << "'}";
}

namespace {

// The kind is left at its default. A command without digits has number 0 and hasNumber false, so H
// is told apart from H0.
HayesCommand Plain(char letter, int number, bool has = true, char prefix = 0) {
  HayesCommand c;
  c.prefix = prefix;
  c.letter = letter;
  c.number = number;
  c.hasNumber = has;
  return c;
}

// The register goes in number and the value to store in value, which stays 0 for a query.
HayesCommand Reg(Kind kind, int reg, int value = 0) {
  HayesCommand c;
  c.kind = kind;
  c.letter = 'S';
  c.number = reg;
  c.hasNumber = true;
  c.value = value;
  return c;
}

HayesCommand Text(Kind kind, const std::string& text) {
  HayesCommand c;
  c.kind = kind;
  c.prefix = '*';
  c.letter = 'T';
  c.text = text;
  return c;
}

// The text is what follows the D, still unparsed, with its T or P and any semicolon.
HayesCommand Dial(const std::string& text) {
  HayesCommand c;
  c.kind = Kind::kDial;
  c.letter = 'D';
  c.dial = text;
  return c;
}

// The lines come without their AT. An empty line is valid and gives no commands, while nullopt
// refuses the whole line: E1+ does not even yield its E1. S=44 uses the register named last, so
// after S2=43 it sets S2 again. Letters and terminal names are put in capitals, but dial text
// keeps its case and runs to the end of the line.
TEST(HayesLexer, SplitsCommandLines) {
  struct Case {
    std::string line;
    std::optional<std::vector<HayesCommand>> want;
  } cases[] = {
      {"", std::vector<HayesCommand>{}},
      {"e0v1", std::vector{Plain('E', 0), Plain('V', 1)}},
      {" X4 Q0 H", std::vector{Plain('X', 4), Plain('Q', 0), Plain('H', 0, false)}},
      {"&c1&D2&f", std::vector{Plain('C', 1, true, '&'), Plain('D', 2, true, '&'), Plain('F', 0, false, '&')}},
      {"S7=30S12?", std::vector{Reg(Kind::kSetRegister, 7, 30), Reg(Kind::kQueryRegister, 12)}},
      {"S2=43 S=44", std::vector{Reg(Kind::kSetRegister, 2, 43), Reg(Kind::kSetRegister, 2, 44)}},
      {"E1DT host:23;", std::vector{Plain('E', 1), Dial("T host:23;")}},
      {"S7", std::nullopt},
      {"E1234", std::nullopt},
      {"&", std::nullopt},
      {"E1+", std::nullopt},
      {"*tvt102 DT host", std::vector{Text(Kind::kSetText, "VT102"), Dial("T host")}},
      {"E0*TANSI.SYS", std::vector{Plain('E', 0), Text(Kind::kSetText, "ANSI.SYS")}},
      {"*T?V1", std::vector{Text(Kind::kQueryText, ""), Plain('V', 1)}},
      {"*T", std::nullopt},
      {"*TVT100,X", std::nullopt},
      {"*", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LexCommandLine(c.line), c.want) << c.line;
}

// Commas are counted wherever they stand and punctuation is dropped, so P9,,(555) 1234 gives two
// pauses and 95551234. W is skipped without counting as a pause. A string with nothing left to
// call has neither number nor address.
TEST(DialString, NumbersAddressesPausesAndSemicolon) {
  struct Case {
    std::string text;
    DialString want;
  } cases[] = {
      {"T555-1234", {0, false, true, "5551234", ""}},
      {"P9,,(555) 1234", {2, false, true, "95551234", ""}},
      {"TW,555;", {1, true, true, "555", ""}},
      {"T bbs.example.com:2323", {0, false, false, "", "bbs.example.com:2323"}},
      {"T,127.0.0.1", {1, false, false, "", "127.0.0.1"}},
      {"Traw:host:5000", {0, false, false, "", "raw:host:5000"}},
      {"Twww.pw.org", {0, false, false, "", "www.pw.org"}},  // only one leading T/P is a modifier
      {"TW,", {1, false, false, "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDialString(c.text), c.want) << c.text;
}

// The flag says whether Telnet is spoken. Port 23 is the default even for a raw call, the prefix
// may be in capitals, the brackets round an IPv6 address are removed, and a port above 65535 is
// refused.
TEST(DialString, TargetForms) {
  EXPECT_EQ(ParseDialTarget("bbs.example.com"), (DialTarget{{"bbs.example.com", 23}, true}));
  EXPECT_EQ(ParseDialTarget("RAW:10.1.2.3:6000"), (DialTarget{{"10.1.2.3", 6000}, false}));
  EXPECT_EQ(ParseDialTarget("telnet:[::1]:2323"), (DialTarget{{"::1", 2323}, true}));
  EXPECT_EQ(ParseDialTarget("raw:host"), (DialTarget{{"host", 23}, false}));
  EXPECT_EQ(ParseDialTarget("host:99999"), std::nullopt);
}

TEST(PhoneBook, LooksUpNumbersIgnoringPunctuation) {
  // The blank inside (555) 9876 belongs to the number, so the address cannot simply begin at the
  // first blank. The number 5551234 is listed twice to show that the first entry wins.
  const std::string book =
      "; the modem's phone book\r\n"
      "# another comment\n"
      "\n"
      "555-1234      bbs.example.com:2323\n"
      "(555) 9876    raw:127.0.0.1:5000\r\n"
      "5551234       second.match.org\n"
      "777\n";
  EXPECT_EQ(LookUpNumber(book, "5551234"), "bbs.example.com:2323");
  EXPECT_EQ(LookUpNumber(book, "555 1234"), "bbs.example.com:2323");
  EXPECT_EQ(LookUpNumber(book, "5559876"), "raw:127.0.0.1:5000");
  // An entry without an address counts as not found, and so do part of a number and an empty one.
  EXPECT_EQ(LookUpNumber(book, "777"), std::nullopt);
  EXPECT_EQ(LookUpNumber(book, "123"), std::nullopt);
  EXPECT_EQ(LookUpNumber(book, ""), std::nullopt);
}

// A rate between two entries is announced as the lower one, 7200 as 4800, and one above 19200 as
// 19200. An outcome that the X level does not report falls back to code 3: BUSY needs X3 or X4,
// and NO DIAL TONE needs X2 or X4.
TEST(ResultCodes, MatchTheTerminalsDefaultTableUnderEachX) {
  struct Case {
    Outcome outcome;
    int x;
    std::uint32_t rate;
    ResultCode want;
  } cases[] = {
      {Outcome::kOk, 0, 0, {0, "OK"}},
      {Outcome::kConnect, 0, 2400, {1, "CONNECT"}},
      {Outcome::kConnect, 1, 300, {1, "CONNECT"}},
      {Outcome::kConnect, 1, 1200, {5, "CONNECT 1200"}},
      {Outcome::kConnect, 1, 2400, {10, "CONNECT 2400"}},
      {Outcome::kConnect, 4, 4800, {9, "CONNECT 4800"}},
      {Outcome::kConnect, 4, 7200, {9, "CONNECT 4800"}},
      {Outcome::kConnect, 4, 9600, {13, "CONNECT 9600"}},
      {Outcome::kConnect, 4, 19200, {18, "CONNECT 19200/ARQ"}},
      {Outcome::kConnect, 4, 115200, {18, "CONNECT 19200/ARQ"}},
      {Outcome::kNoCarrier, 0, 0, {3, "NO CARRIER"}},
      {Outcome::kError, 0, 0, {4, "ERROR"}},
      {Outcome::kBusy, 0, 0, {3, "NO CARRIER"}},
      {Outcome::kBusy, 1, 0, {3, "NO CARRIER"}},
      {Outcome::kBusy, 2, 0, {3, "NO CARRIER"}},
      {Outcome::kBusy, 3, 0, {7, "BUSY"}},
      {Outcome::kBusy, 4, 0, {7, "BUSY"}},
      {Outcome::kNoDialTone, 1, 0, {3, "NO CARRIER"}},
      {Outcome::kNoDialTone, 2, 0, {6, "NO DIAL TONE"}},
      {Outcome::kNoDialTone, 3, 0, {3, "NO CARRIER"}},
      {Outcome::kNoDialTone, 4, 0, {6, "NO DIAL TONE"}},
      {Outcome::kNoAnswer, 1, 0, {3, "NO CARRIER"}},
      {Outcome::kNoAnswer, 4, 0, {8, "NO ANSWER"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResultFor(c.outcome, c.x, c.rate), c.want) << static_cast<int>(c.outcome) << " X" << c.x;
  // Words are framed by both characters before and after; a number is followed by the first one
  // alone.
  EXPECT_EQ(FormatResult({10, "CONNECT 2400"}, true, '\r', '\n'), "\r\nCONNECT 2400\r\n");
  EXPECT_EQ(FormatResult({10, "CONNECT 2400"}, false, '\r', '\n'), "10\r");
}

}  // namespace
}  // namespace zx::host::modem

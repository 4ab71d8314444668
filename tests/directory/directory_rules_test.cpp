// The rules of the dialer, the directory screen's answers and lines, and the sort's order.
#include <gtest/gtest.h>

#include <vector>

#include "config/config_record.h"
#include "directory/dialer.h"
#include "directory/directory_screen.h"
#include "directory/directory_sort.h"
#include "directory/phone_directory.h"

namespace zx::directory {
namespace {

// Checks functions that take their answers from the global config::settings and hand them back as
// a value, or leave them in the global dialer for the dial command. The fixture starts each test
// from a default ConfigRecord with six readable indicator texts, a dial prefix and a closing "|",
// so an expected string shows which setting each piece came from. Most tests run a table of cases
// in a loop, and the failure message names the case. Entries for the line and sort tests are built
// in memory, so no directory file is opened here.
class Rules : public ::testing::Test {
 protected:
  Rules() {
    config::settings = config::ConfigRecord{};
    auto& t = config::settings.DialIndicatorTable;
    t = {"[-]", "[+]", "[*]", "[!]", "[?]", "[&]"};
    config::settings.PR = "ATDT";
    config::settings.PO = "|";
  }
  ~Rules() override { config::settings = config::ConfigRecord{}; }
};

// The expected command is PR, the prefix texts, the number, the suffix texts, then PO. For
// "-5551234&" that is "ATDT" + "[-]" + "5551234" + "[&]" + "|". At most two indicators are taken
// from each end of the number.
TEST_F(Rules, TheDialCommandPutsTheIndicatorTextsInPlace) {
  struct Case {
    const char *number, *prefixes, *suffixes, *command;
  } cases[] = {
      {"5551234", "", "", "ATDT5551234|"},
      {"-5551234&", "", "", "ATDT[-]5551234[&]|"},
      {"-+5551234!?", "", "", "ATDT[-][+]5551234[!][?]|"},
      // A third indicator at either end stays part of the number.
      {"*-+555&!?", "", "", "ATDT[*][-]+555&[!][?]|"},
      // Typed with Auto Dial: the typed prefixes first, the number's own suffixes before the typed ones.
      {"+555!", "-", "&", "ATDT[-][+]555[!][&]|"},
      {"bbs.example.org:2323", "", "", "ATDTbbs.example.org:2323|"},
      {"", "", "", "ATDT|"},
  };
  for (const Case& c : cases) {
    // The result lands in the shared dialer, so each call must replace the previous command
    // completely; the short "ATDT|" comes last, after longer ones.
    BuildDialCommand(c.number, c.prefixes, c.suffixes);
    EXPECT_EQ(dialer.dialCommand, c.command) << c.number;
  }
}

TEST_F(Rules, TheDialCommandIsCutAt59Characters) {
  // Slots 0 and 5 belong to '-' and '&'. Uncut, the command would be 4 + 29 + 10 + 29 + 1 = 73
  // characters, 14 over the limit.
  config::settings.DialIndicatorTable[0] = std::string(29, 'P');
  config::settings.DialIndicatorTable[5] = std::string(29, 'S');
  BuildDialCommand("-1234567890&");
  EXPECT_EQ(dialer.dialCommand.size(), 59u);
  // The front must survive the cut: 4 characters of "ATDT" plus the 29 of the prefix text make 33.
  EXPECT_EQ(dialer.dialCommand.substr(0, 33), "ATDT" + std::string(29, 'P'));
}

// Comma, blank and semicolon all separate items. A range that runs backwards gives nothing, "2-2"
// gives one entry, and a range with no end counts as its first number alone.
TEST_F(Rules, MarkAnswersListTheEntriesTheyToggle) {
  struct Case {
    const char* answer;
    std::vector<int> entries;
  } cases[] = {
      {"1-3,7", {1, 2, 3, 7}},
      {"5-3", {}},
      {"4 9;12", {4, 9, 12}},
      {"2-2", {2}},
      {"x", {}},
      {"10-", {10}},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkList(c.answer), c.entries) << c.answer;
}

TEST_F(Rules, TheBaudAnswerKnowsItsShortFormsAndFallsBackToTheSetting) {
  // 2400 is not among the typed answers, so a result of 2400 can only come from the fallback. The
  // number 14400 takes that path as well, since it is not an accepted rate.
  config::settings.BA = 2400;
  struct Case {
    const char* answer;
    std::int32_t baud;
  } cases[] = {{"19", 19200}, {"38", 38400}, {"115", 115200}, {"300", 300}, {"9600", 9600},
               {"14400", 2400}, {"", 2400}, {"abc", 2400}};
  for (const Case& c : cases) EXPECT_EQ(BaudOfAnswer(c.answer), c.baud) << c.answer;
}

TEST_F(Rules, DirectoryNamesWithSpecialCharactersAreRefused) {
  // Wildcards and a dot pass, because an answer may be a pattern as well as a plain name.
  for (const char* good : {"ZX", "BBS2", "A*", "?", "NEW.DIR"}) EXPECT_TRUE(ValidDirectoryName(good)) << good;
  for (const char* bad : {"A B", "A|B", "C:", "A\\B", "A/B", "A'B", "A`B", "A{B", "\x01"})
    EXPECT_FALSE(ValidDirectoryName(bad)) << bad;
}

// Letters from 'M' on index the external table: 'M' is row 0 and '[' is row 14, as 77 + 14 = 91.
// Lower case is accepted, and the column is three characters wide even when blank.
TEST_F(Rules, TheProtocolColumnNamesInternalAndExternalRows) {
  config::settings.ExternalProtocolTable[0].batFile = "ZM";
  config::settings.ExternalProtocolTable[14].batFile = "KE";
  struct Case {
    std::uint8_t letter;
    const char* text;
  } cases[] = {{0x1B, "   "}, {'a', "T  "}, {'B', "1k "}, {'F', "Y  "}, {'I', "SL "}, {'L', "?  "},
               {'M', "ZM "}, {'[', "KE "}, {'~', "   "}};
  for (const Case& c : cases) EXPECT_EQ(ProtocolColumn(c.letter), c.text) << c.letter;
}

// Starting from PrepareNewEntry gives every field a test leaves alone its new-entry default.
DirEntry Entry(const char* name) {
  DirEntry e;
  PrepareNewEntry(e);
  SetText(e.name, name);
  return e;
}

// The last argument of EntryLine picks one of six views. Units change on the way: 125 minutes
// shows as 2:05, 2048 bytes as 2, 115200 baud as 115k, and the password as asterisks.
TEST_F(Rules, EntryLinesShowEachView) {
  DirEntry e = Entry("Night Owl BBS");
  e.mark = kMarked;
  SetText(e.hours, "24 hrs");
  SetText(e.phone, "-bbs.example.org:2323");
  SetText(e.lastDate, "12-22-26");
  SetText(e.lastTime, "12:00");
  SetCalls(e, 3);
  SetConnectMinutes(e, 125);
  SetUploadBytes(e, 2048);
  SetDownloadBytes(e, 10240);
  SetText(e.password, "secret");
  e.vtMode = 'V';
  e.strip = 'F';
  e.halfDuplex = 'T';
  SetText(e.comment1, "first");
  SetText(e.comment2, "second");
  SetBaud(e, 115200);
  e.parity = 1;
  e.dataBits = 7;
  SetText(e.logonScript, "LOGON.SCR");
  SetText(e.pcpCity, "CAOAK");
  const std::string lead = " 17\x10Night Owl BBS                  ";
  // Padding and cutting to 78 makes the comparison cover the full line, trailing blanks included.
  auto line = [&](const std::string& rest) { return (lead + rest + std::string(78, ' ')).substr(0, 78); };
  EXPECT_EQ(EntryLine(e, 17, 0), line("24 hrs      -bbs.example.org:2323    12-22"));
  EXPECT_EQ(EntryLine(e, 17, 1), line("    3   2:05 12-22-26 12:00        2    10"));
  EXPECT_EQ(EntryLine(e, 17, 2), line("  LOGON.SCR                       CAOAK"));
  EXPECT_EQ(EntryLine(e, 17, 3), line("******                        VT52  FALSE T"));
  EXPECT_EQ(EntryLine(e, 17, 4), line("first                            115k  7E1"));
  EXPECT_EQ(EntryLine(e, 17, 5), line("second"));
  DirEntry never = Entry("Fresh");
  // Columns 35 to 47 hold the call count and connect time, which stay blank instead of showing
  // zeros for an entry never called.
  EXPECT_EQ(EntryLine(never, 1, 1).substr(35, 13), std::string(13, ' '));
  DirEntry free;
  MakeFree(free);
  EXPECT_EQ(EntryLine(free, 5, 0), "  5" + std::string(75, ' '));
}

TEST_F(Rules, TheDateKeyOrdersByYearMonthDayAcrossTheCentury) {
  auto dated = [](const char* date) {
    DirEntry e = Entry("X");
    SetText(e.lastDate, date);
    return DateKey(e);
  };
  EXPECT_LT(dated(" 1-05-99"), dated("12-31-99"));
  // Comparing the two-digit years alone would put 00 before 99, so the key has to account for the
  // century.
  EXPECT_LT(dated("12-31-99"), dated(" 1-01-00"));
  EXPECT_LT(dated(" 1-01-00"), dated(" 3-15-26"));
  EXPECT_EQ(dated(" 3-15-26"), dated("03-15-26"));  // a one-digit month sorts as if it had its zero
  EXPECT_LT(dated(" 9-30-26"), dated("10-01-26"));
  EXPECT_LT(dated(""), dated(" 1-01-80"));           // never called: first
}

// Choices 1, 2, 3 and 7 sort upward; 4, 5 and 6 (baud, calls, minutes) sort downward. Bravo and
// Charlie both have 9 calls, so under choice 5 the name decides.
TEST_F(Rules, EachSortKeyOrdersAndTiesGoByName) {
  auto make = [](const char* name, const char* phone, const char* date, std::int32_t baud, int calls,
                 std::uint32_t minutes, const char* c1, const char* c2) {
    DirEntry e = Entry(name);
    SetText(e.phone, phone);
    SetText(e.lastDate, date);
    SetBaud(e, baud);
    SetCalls(e, static_cast<std::uint16_t>(calls));
    SetConnectMinutes(e, minutes);
    SetText(e.comment1, c1);
    SetText(e.comment2, c2);
    return e;
  };
  const std::vector<DirEntry> start = {
      make("delta", "555", "12-01-99", 2400, 5, 10, "b", "z"),
      make("Bravo", "555", " 1-02-26", 115200, 9, 300, "a", "y"),
      make("alpha", "111", " 2-01-26", 300, 0, 0, "a", "x"),
      make("Charlie", "999", "", 9600, 9, 20, "", ""),
  };
  struct Case {
    int choice;
    std::vector<std::string> names;
  } cases[] = {
      {1, {"Bravo", "Charlie", "alpha", "delta"}},  // byte order: upper case first
      {2, {"alpha", "Bravo", "delta", "Charlie"}},  // same phone: by name
      {3, {"Charlie", "delta", "Bravo", "alpha"}},
      {4, {"Bravo", "Charlie", "delta", "alpha"}},
      {5, {"Bravo", "Charlie", "delta", "alpha"}},
      {6, {"Bravo", "Charlie", "delta", "alpha"}},
      {7, {"Charlie", "alpha", "Bravo", "delta"}},  // comment 2 when comment 1 ties
      {8, {"delta", "Bravo", "alpha", "Charlie"}},  // no key: the order stays
  };
  for (const Case& c : cases) {
    // Each choice sorts a fresh copy; otherwise choice 8 would show the order left by choice 7.
    std::vector<DirEntry> entries = start;
    SortEntries(entries, c.choice);
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.emplace_back(e.name);
    EXPECT_EQ(names, c.names) << "choice " << c.choice;
  }
}

// With all names equal, the tie-break by name ties too, and only stability keeps the order. More
// calls come first, so the odd numbers lead.
TEST_F(Rules, TheSortIsStableForEqualKeys) {
  std::vector<DirEntry> entries;
  for (int i = 0; i < 20; ++i) {
    DirEntry e = Entry("Same");
    SetCalls(e, static_cast<std::uint16_t>(i % 2));
    // The hours text plays no part in this sort, so it can carry the insertion number.
    SetText(e.hours, std::to_string(i).c_str());
    entries.push_back(e);
  }
  SortEntries(entries, 5);
  std::vector<std::string> order;
  for (const DirEntry& e : entries) order.emplace_back(e.hours);
  EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "5", "7", "9", "11", "13", "15", "17", "19", "0", "2", "4",
                                             "6", "8", "10", "12", "14", "16", "18"}));
}

}  // namespace
}  // namespace zx::directory

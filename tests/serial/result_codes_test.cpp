/*
 * Checks how a modem's result line is read, matched to a numbered row of the response table, shown
 * on the screen, and turned into a class and a connect speed. Tests built on ResultCodeTest queue
 * bytes on the scripted line, call ReadResultCode, and then look at the returned row, at screen
 * row 3 or at the global port state. The response table in config::settings, the port state and
 * the virtual clock carry over from one read to the next within a test. Two tests need no modem
 * and call MatchResultRow and ClassOfRow directly.
 */
#include "serial/result_codes.h"

#include <gtest/gtest.h>

#include "serial/modem_fixture.h"

namespace zx::serial {
namespace {

using testing::ModemTest;

class ResultCodeTest : public ModemTest {
 protected:
  // The response given, read as the dialer does with the line shown at (21, 3).
  int Read(std::string_view response) {
    line.Give(response);
    // Clears the text of an earlier read, which a case expecting an empty string would otherwise
    // still find in row 3.
    screen::ClearWindow();
    return ReadResultCode(21, 3);
  }
  // Column 21 is index 20. The min keeps substr from throwing when the row text is shorter than
  // that and yields an empty string instead.
  std::string Shown() { return ScreenRow(3).substr(std::min<std::size_t>(20, ScreenRow(3).size())); }
};

TEST_F(ResultCodeTest, DefaultTableClassifiesWordsAndNumbersAndShowsTheStandardText) {
  struct Case {
    const char* response;
    int row;
    const char* shown;
  };
  const Case cases[] = {
      {"BUSY\r\n", 7, "BUSY"},
      {"7\r", 7, "BUSY"},
      {"\nNO ANSWER\r\n", 8, "NO ANSWER"},  // a line feed ahead of the line is skipped
      {"11\r", 11, "RINGING"},
      {"RING\r\n", 2, "RING"},
      {"RINGING\r\n", 11, "RINGING"},
      {"0\r", 0, ""},
      {"OK\r\n", 0, ""},
      {"NO CARRIERS\r\n", kResultNone, "NO CARRIERS ??"},
      {"CARRIER\r\n", kResultNone, "CARRIER ??"},
      {"ATDT5551212\r\n", kResultNone, ""},  // the modem's echo of the dial command
      {"\r", kResultEmptyLine, ""},
      {"", kResultNone, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.response), c.row) << c.response;
    EXPECT_EQ(Shown(), c.shown) << c.response;
    PurgeRx();
  }
}

TEST_F(ResultCodeTest, ConnectRowsFollowTheReportedSpeed) {
  struct Case {
    const char* response;
    int row;
    std::uint32_t connectRate;
    bool errorCorrected;
    const char* shown;
  };
  // A word response is shown as it came, /ARQ included. For a bare number the text is built from
  // the row, so 16 becomes 2400 with the suffix /ECC.
  const Case cases[] = {
      {"CONNECT 2400\r\n", 10, 2400, false, "CONNECT 2400"},
      {"CONNECT 2400/ARQ\r\n", 16, 2400, true, "CONNECT 2400/ARQ"},
      {"10\r", 10, 2400, false, "CONNECT 2400"},
      {"16\r", 16, 2400, true, "CONNECT 2400/ECC"},
      {"18\r", 18, 19200, true, "CONNECT 19200/ECC"},
  };
  for (const Case& c : cases) {
    PortSetLine(38400, 38400, 1, 8, 0);
    const int row = Read(c.response);
    EXPECT_EQ(row, c.row) << c.response;
    EXPECT_EQ(IsErrorCorrectedRow(row), c.errorCorrected) << c.response;
    EXPECT_EQ(port.connectRate, c.connectRate) << c.response;
    EXPECT_EQ(Shown(), c.shown) << c.response;
    EXPECT_EQ(ClassOfRow(row), ResultClass::kConnected);
  }
  // CONNECT alone is row 1, 300 bit/s: at 38400 the port keeps its rate.
  EXPECT_EQ(Read("CONNECT\r\n"), 1);
  // The last pass of the loop left the connect rate at 19200, so 300 can only come from this read.
  EXPECT_EQ(port.connectRate, 300u);
  EXPECT_EQ(port.portRate, 38400u);
}

// A table entry is the row number, a comma, and alternatives divided by bars. The number itself
// counts as an alternative, which is why 7 matches too.
TEST_F(ResultCodeTest, EveryWholeAlternativeOfARowMatchesAndNothingLess) {
  config::settings.ResultCodeTable[7] = "7,BUSY|LINE BUSY";
  for (const char* response : {"7\r", "BUSY\r", "LINE BUSY\r"}) EXPECT_EQ(Read(response), 7) << response;
  EXPECT_EQ(Read("LINE\r"), kResultNone);

  // Only the first occurrence counts: a later alternative is not seen when an earlier, longer one
  // holds the same word.
  config::settings.ResultCodeTable[7] = "7,LINE BUSY|BUSY";
  EXPECT_EQ(Read("BUSY\r"), kResultNone);
  config::settings.ResultCodeTable[7] = "7,BUSY";
  config::settings.ResultCodeTable[3] = "3,NO CARRIER|NO DIALTONE";
  EXPECT_EQ(Read("NO DIALTONE\r"), 3);
  EXPECT_EQ(Shown(), "NO DIALTONE");
}

TEST(ResultRowMatch, SeparatorsBoundTheAlternative) {
  std::array<std::string, kResultRows> table{};
  table[3] = "3,NO CARRIER";
  table[5] = "5,CONNECT 1200";
  table[15] = "15,CONNECT 1200/ARQ";
  EXPECT_EQ(MatchResultRow("5", table), 5);
  EXPECT_EQ(MatchResultRow("CONNECT 1200", table), 5);
  EXPECT_EQ(MatchResultRow("CONNECT 1200/ARQ", table), 15);
  EXPECT_EQ(MatchResultRow("1", table), -1);  // only inside "15" and "1200"
  EXPECT_EQ(MatchResultRow("CARRIER", table), -1);
  // Rows not filled in above are empty strings, and an empty response must not match one of them.
  EXPECT_EQ(MatchResultRow("", table), -1);
}

TEST_F(ResultCodeTest, AnAlarmRowSoundsAndWaitsOnlyWhenShown) {
  line.Give("ERROR\r\n");
  pc::Micros start = clock.Now();
  EXPECT_EQ(ReadResultCode(0, 0), 4);
  EXPECT_LT(clock.Now() - start, pc::kSecond);

  EXPECT_EQ(Read("4\r"), 4);
  EXPECT_EQ(Shown(), "ERROR");
  start = clock.Now();
  EXPECT_EQ(Read("NO DIAL TONE\r"), 6);
  // The line ends in a carriage return, so these four seconds are the alarm's wait and not the
  // time-out for an unfinished line.
  EXPECT_GE(clock.Now() - start, 4 * pc::kSecond);
}

TEST_F(ResultCodeTest, ALongLineIsClassifiedOnItsFirst40CharactersAndItsTailIsNotTheNextLine) {
  const std::string longLine(50, 'X');
  EXPECT_EQ(Read(longLine + "\r\nBUSY\r\n"), kResultNone);
  EXPECT_EQ(Shown(), std::string(40, 'X') + " ??");
  // Nothing new is given here. The row comes from the BUSY still waiting behind the long line,
  // whose last ten X were dropped.
  EXPECT_EQ(Read(""), 7);
}

TEST_F(ResultCodeTest, ALineWithoutItsEndIsTakenAfterAboutFourSeconds) {
  const pc::Micros start = clock.Now();
  EXPECT_EQ(Read("BUSY"), 7);
  EXPECT_GE(clock.Now() - start, 4 * pc::kSecond);
  EXPECT_LT(clock.Now() - start, 6 * pc::kSecond);
}

TEST_F(ModemTest, ApplyConnectRateFollowsOrKeepsThePortRate) {
  struct Case {
    std::uint32_t portRate;
    bool fixedDte;
    std::uint32_t speed;
    bool errorCorrected;
    const char* text;
    std::uint32_t wantPort, wantConnect;
    const char* wantShown;
  };
  // In these rows a port at 4800 or 9600 moves to the reported speed unless its rate is fixed,
  // while one at 19200 stays and only the connect rate changes.
  const Case cases[] = {
      // Response 1 (speed 300): below 4800 the call runs at the port rate.
      {1200, false, 300, false, "1", 1200, 1200, "CONNECT 1200"},
      {2400, false, 300, false, "1", 2400, 2400, "CONNECT 2400"},
      {4800, false, 300, false, "1", 300, 300, "CONNECT 300"},
      {9600, false, 300, false, "1", 300, 300, "CONNECT 300"},
      {19200, false, 300, false, "1", 19200, 300, "CONNECT 300"},
      {19200, false, 9600, true, "CONNECT 9600/ARQ", 19200, 9600, "CONNECT 9600/ARQ"},
      {9600, false, 2400, false, "CONNECT 2400", 2400, 2400, "CONNECT 2400"},
      {9600, true, 2400, false, "CONNECT 2400", 9600, 2400, "CONNECT 2400"},
      {2400, false, 9600, true, "17", 2400, 9600, "CONNECT 9600/ECC"},
  };
  for (const Case& c : cases) {
    portSettings.fixedDteRate = c.fixedDte;
    PortSetLine(c.portRate, c.portRate, 1, 8, 0);
    const std::string shown = ApplyConnectRate(c.speed, c.errorCorrected, c.text);
    EXPECT_EQ(port.portRate, c.wantPort) << c.portRate << " " << c.text;
    EXPECT_EQ(port.connectRate, c.wantConnect) << c.portRate << " " << c.text;
    // Looks at the line itself, to show that the UART was reprogrammed and not just the variable
    // changed.
    EXPECT_EQ(line.settings.bitsPerSecond, c.wantPort) << c.portRate << " " << c.text;
    EXPECT_EQ(port.rateText, RateText(c.wantConnect));
    EXPECT_EQ(shown, c.wantShown);
  }
}

TEST(ResultRowClass, RowsAreClassedTheSameEverywhere) {
  for (int r = 0; r < kResultRows; ++r) {
    const bool connect = resultRowFacts[static_cast<std::size_t>(r)].speedHundreds != 0;
    EXPECT_EQ(ClassOfRow(r) == ResultClass::kConnected, connect) << r;
  }
  EXPECT_EQ(ClassOfRow(7), ResultClass::kBusy);
  EXPECT_EQ(ClassOfRow(11), ResultClass::kRinging);
  EXPECT_EQ(ClassOfRow(12), ResultClass::kFailed);
  EXPECT_EQ(ClassOfRow(0), ResultClass::kOther);
  // The no-match value of ReadResultCode may be passed straight in.
  EXPECT_EQ(ClassOfRow(kResultNone), ResultClass::kOther);
}

}  // namespace
}  // namespace zx::serial

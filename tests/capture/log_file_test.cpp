/*
 * Logs lines through LogLine and compares the bytes that end up in ZX.LOG, on the screen or at the
 * printer. The fixture supplies a date and time of 00:15 on 3 May 2026, which is where the stamps
 * in the expected text come from. Logging is switched on for every test here and the first one
 * switches it off again. Where the file's text is checked, CloseLog comes before the read, and it
 * also decides when a new directory is taken up.
 */
#include "capture/log_file.h"

#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "core/program_state.h"
#include "pc/bios.h"

namespace zx::capture {
namespace {

using testing::CaptureFixture;

class LogFileTest : public CaptureFixture {
 protected:
  LogFileTest() : CaptureFixture(pc::DateTime{2026, 5, 3, 0, 15, 0, 0, 0}) { config::settings.LG = "TRUE"; }
  // Looks at the 25 rows one by one, so a text that wraps onto a second row is not found.
  bool ScreenShows(std::string_view text) {
    for (int row = 1; row <= 25; ++row)
      if (ScreenRow(row).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(LogFileTest, LoggingOffWritesNothing) {
  config::settings.LG = "FALSE";
  LogLine("CONNECT 2400");
  CloseLog();
  EXPECT_FALSE(Exists("ZX.LOG"));
  // A single lower-case letter also turns logging off, so the setting need not be the whole word
  // FALSE.
  config::settings.LG = "f";
  LogLine("CONNECT 2400");
  EXPECT_FALSE(Exists("ZX.LOG"));
}

TEST_F(LogFileTest, TheFirstEntryCreatesTheFileWithItsStartLine) {
  LogLine("CONNECT 2400");
  LogLine("DISCONNECT  0:05:00");
  CloseLog();
  // A quarter past midnight on 3 May: the month padded with a blank, hour 0 as 24.
  EXPECT_EQ(Read("ZX.LOG"),
            "\r\nLOG STARTED:  5-03-26\r\n\r\n"
            " 5-03 24:15 CONNECT 2400\r\n"
            " 5-03 24:15 DISCONNECT  0:05:00\r\n");
}

TEST_F(LogFileTest, ControlCharactersAreLoggedAsUnderscores) {
  // Tab, Esc and BEL each become one underscore, while the printable rest of the escape sequence,
  // "[1m", stays.
  LogLine("a\tb\x1b[1mc\x07");
  CloseLog();
  EXPECT_NE(Read("ZX.LOG").find(" 5-03 24:15 a_b_[1mc_\r\n"), std::string::npos) << Read("ZX.LOG");
}

TEST_F(LogFileTest, AnExistingLogIsAppendedTo) {
  // The expected text has no LOG STARTED line, because that is written only when the log is new.
  Write("ZX.LOG", "earlier\r\n");
  LogLine("one");
  CloseLog();
  LogLine("two");
  CloseLog();
  EXPECT_EQ(Read("ZX.LOG"), "earlier\r\n 5-03 24:15 one\r\n 5-03 24:15 two\r\n");
}

TEST_F(LogFileTest, AChangedLogDirectoryTakesEffectAtTheNextEntry) {
  dir_.MakeDir("other");
  LogLine("first");
  // The log is already open here, so the entry after this still goes to the old directory.
  config::settings.LO = dosDir_ + "\\OTHER";
  LogLine("still the open file");
  CloseLog();  // what NormalizeSettings does when the settings change
  LogLine("second");
  CloseLog();
  EXPECT_NE(Read("ZX.LOG").find("still the open file"), std::string::npos);
  EXPECT_EQ(Read("ZX.LOG").find("second"), std::string::npos);
  EXPECT_NE(Read("other/ZX.LOG").find("24:15 second"), std::string::npos);
}

TEST_F(LogFileTest, ADirectoryThatCannotHoldTheLogLosesOnlyThatEntry) {
  Write("NOTADIR", "a file where the directory should be");
  // LO now names a plain file, which makes the open fail.
  config::settings.LO = dosDir_ + "\\NOTADIR";
  LogLine("lost");
  EXPECT_TRUE(ScreenShows("ERROR: Cannot open log: " + config::settings.LO)) << ScreenRow(1);
  // The user makes the directory usable; the next entry tries again and is kept.
  config::settings.LO = dosDir_;
  LogLine("kept");
  CloseLog();
  EXPECT_EQ(Read("ZX.LOG").find("lost"), std::string::npos);
  EXPECT_NE(Read("ZX.LOG").find("24:15 kept"), std::string::npos);
}

TEST_F(LogFileTest, WithThePrinterOptionEveryEntryIsPrintedToo) {
  core::startOptions.logPrinter = true;
  LogLine("CONNECT 2400");
  core::startOptions.logPrinter = false;
  LogLine("not printed");
  EXPECT_EQ(machine().printer().printed(), " 5-03 24:15 CONNECT 2400\r\n");
}

}  // namespace
}  // namespace zx::capture

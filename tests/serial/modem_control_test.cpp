/*
 * Calls the modem-control functions directly on an open COM1 and checks the bytes sent, the
 * virtual time spent, the screen and the log. The functions share the global call, port and
 * settings, which the fixture resets before each test. A call has to be opened with OnConnect
 * before HangUp or OnDisconnect has anything to end, and both log through the same file that
 * logged() reads back. Waits pass on the virtual clock, so the time limits measure the pauses
 * asked for and not the speed of the host.
 */
#include "serial/modem_control.h"

#include <gtest/gtest.h>

#include "core/terminal_loop.h"
#include "foundation/time_helpers.h"
#include "pc/dos.h"
#include "pc/dos_test_support.h"
#include "serial/modem_fixture.h"

namespace zx::serial {
namespace {

using testing::ModemTest;

// The default MI string as it reaches the line, with its closing return. It matches only while the
// fixture's default settings are in force.
const std::string kInit = "AT V1 Q0 E0 X1 S0=0 S2=43\r";

// The OK is queued before sending and must be gone afterwards, which is how the discarded echo is
// checked. The least time is 5 characters at 33 ms, 500 ms for the tilde as set in TL, and 400 ms
// more: 1065 ms in all.
TEST_F(ModemTest, ModemStringsTurnBarsIntoReturnsPauseAtTildesAndDropTheEcho) {
  core::terminal.activity = false;
  config::settings.TL = 500;
  line.Give("OK\r\n");
  const pc::Micros start = clock.Now();
  SendModemString("AT|~X");
  EXPECT_EQ(line.TakeSent(), "AT\rX");
  EXPECT_GE(clock.Now() - start, 5 * 33 * pc::kMillisecond + 500 * pc::kMillisecond + 400 * pc::kMillisecond);
  EXPECT_EQ(RxCount(), 0u);
  EXPECT_EQ(PortGetByte(), -1);
  EXPECT_TRUE(core::terminal.activity);
  core::terminal.activity = false;

  // Not even the fixed waits may run for an empty string, so the clock must read exactly the same.
  const pc::Micros before = clock.Now();
  SendModemString("");
  EXPECT_EQ(clock.Now(), before);
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_TRUE(core::terminal.activity) << "an empty command still counts as activity";
}

TEST_F(ModemTest, HangUpShowsItsWindowSendsHuThenMiAndEndsTheCall) {
  OnConnect("Some BBS", "ATDT5551212");
  // Switched on first so that the zero checked after the hang-up shows a real change.
  HonourXonXoff(true);
  const std::string screenBefore = ScreenText();
  std::string screenWhileSending;
  // The window is gone by the time HangUp returns, so the screen is captured from inside the
  // transmit hook, at the first byte sent.
  watched.onTransmit = [&](std::uint8_t) {
    if (screenWhileSending.empty()) screenWhileSending = ScreenText();
  };
  const pc::Micros start = clock.Now();
  HangUp();
  EXPECT_EQ(line.TakeSent(), "+++ATH\r" + kInit);
  EXPECT_NE(screenWhileSending.find("Hanging Up"), std::string::npos);
  EXPECT_EQ(ScreenText(), screenBefore) << "the window is closed again";
  // Guard times around +++ and the second before MI.
  EXPECT_GE(clock.Now() - start, 3 * pc::kSecond);
  EXPECT_FALSE(call.online);
  EXPECT_EQ(port.honourXonXoff, 0);
  ASSERT_FALSE(logged().empty());
  // rfind with position 0 tests for a prefix; the duration that follows is left open.
  EXPECT_EQ(logged().back().rfind("DISCONNECT  ", 0), 0u);
}

TEST_F(ModemTest, AnEmptyHuHangsUpByDroppingDtr) {
  config::settings.HU = "";
  OnConnect("Some BBS", "ATDT5551212");
  // Forgets the changes recorded while the port was opened, so that the two counted below belong
  // to the hang-up: down, then up at least a second later.
  watched.dtrChanges.clear();
  HangUp();
  EXPECT_EQ(line.TakeSent(), kInit);
  ASSERT_EQ(watched.dtrChanges.size(), 2u);
  EXPECT_FALSE(watched.dtrChanges[0].second);
  EXPECT_TRUE(watched.dtrChanges[1].second);
  EXPECT_GE(watched.dtrChanges[1].first - watched.dtrChanges[0].first, pc::kSecond);
  EXPECT_FALSE(call.online);
}

// The flag normally makes OnDisconnect spare the call once. A hang-up has to end the call
// regardless and leave no flag behind to spare the next one.
TEST_F(ModemTest, HangUpEndsTheCallEvenWithADisconnectToSkip) {
  OnConnect("Some BBS", "ATDT5551212");
  call.skipDisconnectOnce = true;
  HangUp();
  EXPECT_FALSE(call.online);
  EXPECT_FALSE(call.skipDisconnectOnce);
}

// The call name is cut to 31 characters, while the log keeps the full name, which then runs
// straight into the dial command. A short name is padded in the log instead.
TEST_F(ModemTest, ACallIsAccountedFromConnectToDisconnect) {
  core::terminal.statusRedrawPending = false;
  port.connectRate = 2400;
  call.uploadBytes = call.downloadBytes = 99;
  OnConnect("A system with a name longer than thirty-one", "ATDT5551212");
  EXPECT_TRUE(call.online);
  EXPECT_TRUE(call.nameRedraw);
  EXPECT_EQ(call.callName, "A system with a name longer tha");
  EXPECT_EQ(call.uploadBytes + call.downloadBytes, 0u);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0], "CONNECT 2400 A system with a name longer than thirty-oneATDT5551212");
  OnConnect("Short", "ATDT1");
  EXPECT_EQ(logged()[1], "CONNECT 2400 Short                           ATDT1");

  // A skip spares one disconnect.
  call.skipDisconnectOnce = true;
  OnDisconnect();
  EXPECT_TRUE(call.online);
  EXPECT_FALSE(call.skipDisconnectOnce);

  // 65 seconds must be logged as 0:01.05, that is hours, minutes and seconds. nameRedraw is
  // cleared first so that finding it set proves OnDisconnect set it.
  pc::Delay(65 * pc::kSecond);
  call.nameRedraw = false;
  OnDisconnect();
  EXPECT_FALSE(call.online);
  EXPECT_TRUE(call.callName.empty());
  EXPECT_TRUE(call.nameRedraw);
  ASSERT_EQ(logged().size(), 3u);
  EXPECT_EQ(logged()[2], "DISCONNECT   0:01.05");
  EXPECT_TRUE(core::terminal.statusRedrawPending);
  core::terminal.statusRedrawPending = false;
  OnDisconnect();
  EXPECT_EQ(logged().size(), 3u) << "offline: nothing more";
  EXPECT_FALSE(core::terminal.statusRedrawPending);
}

TEST_F(ModemTest, PerformanceRatingShowsLogsAndCountsBelievableTransfers) {
  struct Case {
    long size;
    int seconds;
    std::uint32_t connectRate;
    const char* text;
    const char* shown;
    std::uint32_t up, down;
    const char* log;
  };
  // The rating compares bytes per second with a tenth of the connect rate, ten bits to a byte.
  // 24000 bytes in 100 seconds is 240 cps, which is 100 % at 2400; 10000 cps at 115200 is 86.8 %
  // of 11520, shown as 86.
  const Case cases[] = {
      {24000, 100, 2400, "Ymodem RX: file.zip", " Performance Rating:    100 %.  240 cps.", 0, 24000,
       "  YMODEM RX: FILE.ZIP       24000   0:01.40     100 %"},
      {12000, 100, 2400, "Xmodem TX: up.txt", " Performance Rating:     50 %.  120 cps.", 12000, 0,
       "  XMODEM TX: UP.TXT         12000   0:01.40      50 %"},
      // Beyond what the line can carry: the clock or the size is wrong, so nothing is added.
      {100000, 1, 2400, "Xmodem RX: fast.bin", " Performance Rating:     ??  .  0 cps.", 0, 0,
       "  XMODEM RX: FAST.BIN        ??     0:00.01      ??  "},
      // Large files must not overflow the rating.
      {10000000, 1000, 115200, "Ymodem RX: big.iso", " Performance Rating:     86 %.  10000 cps.", 0, 10000000,
       "  YMODEM RX: BIG.ISO     10000000   0:16.40      86 %"},
      // "TX:" as the first characters is not a send.
      {2400, 10, 2400, "TX: odd", " Performance Rating:    100 %.  240 cps.", 0, 2400,
       "  TX: ODD                    2400   0:00.10     100 %"},
  };
  // Counters, log view and screen are reset for each row, since the totals add up and the result
  // is read from row 5, where the cursor is placed. The elapsed text is built from seconds: 1000
  // becomes 0:16.40.
  for (const Case& c : cases) {
    call = CallState{};
    logged().clear();
    port.connectRate = c.connectRate;
    screen::ClearWindow();
    screen::GotoXY(1, 5);
    const std::string elapsed = foundation::TimeText(c.seconds / 3600, c.seconds / 60 % 60, c.seconds % 60);
    PerformanceRatingOfSize(c.size, c.text, elapsed.c_str());
    EXPECT_EQ(ScreenRow(5), c.shown) << c.text;
    EXPECT_EQ(call.uploadBytes, c.up) << c.text;
    EXPECT_EQ(call.downloadBytes, c.down) << c.text;
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], c.log) << c.text;
  }
}

// The file is left at position 100 so that a size taken from the remainder would show as 4700, and
// a position not restored would show in the last Seek, which moves by 0 and returns where the file
// stands. 4800 bytes in 20 seconds is exactly 100 % at 2400, so the transfer is counted.
TEST_F(ModemTest, PerformanceRatingTakesTheSizeOfTheOpenFileAndKeepsItsPosition) {
  testing::ScratchDir dir;
  dir.Write("DL.BIN", std::string(4800, 'x'));
  station.machine().dos().Mount('C', dir.path());
  const int handle = pc::dos::Open("C:\\DL.BIN", 0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(pc::dos::Seek(handle, 100, 0), 100);
  port.connectRate = 2400;
  PerformanceRating(handle, "Xmodem RX: DL.BIN", foundation::TimeText(0, 0, 20));
  EXPECT_EQ(call.downloadBytes, 4800u);
  EXPECT_EQ(pc::dos::Seek(handle, 0, 1), 100);
  pc::dos::Close(handle);
}

}  // namespace
}  // namespace zx::serial
